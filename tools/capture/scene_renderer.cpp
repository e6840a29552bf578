/*
 * Sets up a graphics device with one compute pipeline per scene, then draws single pictures on
 * request. CreateSceneRenderer must succeed before RenderScene is called, and a failure halfway
 * through it releases the device again. Each render passes through the one rgba buffer, sized at
 * creation for the padded picture, before the visible part is copied to the caller.
 */
#include "tools/capture/scene_renderer.h"

#include "platform/gpu.h"
#include "platform/hlsl_compile.h"
#include "shaders/scene_source.h"

namespace {

// For example 360 gives 375 / 16 = 23 and so 368, while 640 stays 640.
int RoundUpTo16(int n) { return (n + 15) / 16 * 16; }

}  // namespace

bool CreateSceneRenderer(SceneRenderer& r, int width, int height, std::string& error) {
    // This overwrites the device pointer without releasing it, so a renderer in use must go
    // through DestroySceneRenderer first.
    r = SceneRenderer{};
    r.width = width;
    r.height = height;
    r.paddedWidth = RoundUpTo16(width);
    r.paddedHeight = RoundUpTo16(height);
    r.gpu = GpuCreate(GpuDesc{r.paddedWidth, r.paddedHeight, nullptr, false}, error);
    if (r.gpu == nullptr) {
        error = "no graphics device: " + error;
        return false;
    }
    const char* entries[3] = {"P1", "P2", "P3"};
    for (int i = 0; i < 3; ++i) {
        std::vector<uint32_t> spirv;
        std::string messages;
        if (!HlslCompile(SceneSource, SceneSourceLength, entries[i], "cs_5_0", false, spirv,
                          messages)) {
            error = std::string("scene ") + entries[i] + " does not compile: " + messages;
            DestroySceneRenderer(r);
            return false;
        }
        r.pipelines[i] = GpuCreatePipeline(r.gpu, spirv.data(), spirv.size(), entries[i], error);
        if (r.pipelines[i] < 0) {
            error = std::string("scene ") + entries[i] + ": " + error;
            DestroySceneRenderer(r);
            return false;
        }
    }
    r.rgba.resize(static_cast<size_t>(r.paddedWidth) * r.paddedHeight * 4);
    return true;
}

void DestroySceneRenderer(SceneRenderer& r) {
    if (r.gpu != nullptr) GpuDestroy(r.gpu);
    // With the pointer null, a second call does nothing.
    r.gpu = nullptr;
}

bool RenderScene(SceneRenderer& r, const FrameConstants& constants, int scene, uint8_t* rgb,
                 std::string& error) {
    if (scene < 0 || scene > 2) {
        error = "no scene " + std::to_string(scene);
        return false;
    }
    GpuSetConstants(r.gpu, constants);
    std::string why;
    // One thread group covers one 16 x 16 tile: a 640 x 360 picture takes 40 x 23 groups.
    if (!GpuDispatch(r.gpu, r.pipelines[scene], r.paddedWidth / 16, r.paddedHeight / 16, 1, why) ||
        !GpuReadBack(r.gpu, r.rgba.data(), why)) {
        error = "the graphics device failed: " + why;
        return false;
    }
    for (int y = 0; y < r.height; ++y) {
        // Rows are paddedWidth pixels apart here but width pixels apart in the output: at width
        // 100 that is 448 against 300 bytes, and the last 12 pixels of each row are skipped.
        const uint8_t* in = r.rgba.data() + static_cast<size_t>(y) * r.paddedWidth * 4;
        uint8_t* out = rgb + static_cast<size_t>(y) * r.width * 3;
        for (int x = 0; x < r.width; ++x, in += 4, out += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
    return true;
}

const char* SceneRendererDevice(const SceneRenderer& r) { return GpuDeviceName(r.gpu); }
