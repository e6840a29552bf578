#include "tools/scenes/scene_renderer.h"

#include "base/exit_status.h"
#include "platform/gpu.h"
#include "platform/hlsl_compile.h"
#include "shaders/scene_source.h"
#include "tools/scenes/scene_check.h"

static_assert(sizeof(FrameConstants) == GPU_CONSTANT_BYTES, "the device's constant block holds the frame's");

namespace {

int RoundUpToTiles(int n) {
    return (n + SCENE_TILE_SIZE - 1) / SCENE_TILE_SIZE * SCENE_TILE_SIZE;
}

}  // namespace

bool CreateSceneRenderer(SceneRenderer& r, const SceneRendererDesc& desc, std::string& error) {
    r = SceneRenderer{};
    r.width = desc.width;
    r.height = desc.height;
    r.imageWidth = desc.padToTiles ? RoundUpToTiles(desc.width) : desc.width;
    r.imageHeight = desc.padToTiles ? RoundUpToTiles(desc.height) : desc.height;
    // SceneSourceLength counts the terminating zero.
    r.source = desc.sceneSource != nullptr ? *desc.sceneSource
                                           : std::string(SceneSource, SceneSourceLength - 1);
    r.sourceName = desc.sourceName;
    r.scenes.assign(SCENE_COUNT, -1);
    std::string why;
    r.gpu = GpuCreate(GpuDesc{r.imageWidth, r.imageHeight, nullptr, false}, why);
    if (r.gpu == nullptr) return Refuse(error, "no graphics device: " + why);
    if (desc.compileScenes) {
        for (int i = 0; i < SCENE_COUNT; ++i) {
            r.scenes[i] = AddScenePipeline(r, SCENE_ENTRY_POINTS[i], "", error);
            if (r.scenes[i] < 0) {
                DestroySceneRenderer(r);
                return false;
            }
        }
    }
    r.rgba.resize(static_cast<size_t>(r.imageWidth) * r.imageHeight * 4);
    return true;
}

void DestroySceneRenderer(SceneRenderer& r) {
    if (r.gpu != nullptr) GpuDestroy(r.gpu);
    r.gpu = nullptr;
}

int AddScenePipeline(SceneRenderer& r, const char* entry, const std::string& appendedSource,
                     std::string& error) {
    const std::string text = r.source + appendedSource;
    std::vector<uint32_t> spirv;
    std::string messages;
    // A file's messages name the file.
    if (!HlslCompile(text.c_str(), text.size() + 1, entry, "cs_5_0", false, spirv, messages,
                     r.sourceName.empty() ? nullptr : r.sourceName.c_str())) {
        error = std::string("scene ") + entry + " does not compile: " + messages;
        return -1;
    }
    const std::string where = std::string("scene ") + entry + " of " +
                              (r.sourceName.empty() ? std::string("the built-in scenes") : r.sourceName) + ": ";
    std::string why;
    if (!CheckSceneCode(reinterpret_cast<const uint8_t*>(spirv.data()), spirv.size() * sizeof(uint32_t), why)) {
        error = where + why;
        return -1;
    }
    const int pipeline = GpuCreatePipeline(r.gpu, spirv.data(), spirv.size(), entry, why);
    if (pipeline < 0) error = where + why;
    return pipeline;
}

bool ClearSceneImage(SceneRenderer& r, uint32_t rgba, std::string& error) {
    std::string why;
    if (GpuClear(r.gpu, rgba, why)) return true;
    return Refuse(error, "the graphics device failed: " + why);
}

bool DrawScene(SceneRenderer& r, int pipeline, const FrameConstants& constants,
               std::string& error) {
    GpuSetConstants(r.gpu, &constants, sizeof constants);
    std::string why;
    if (GpuDispatch(r.gpu, pipeline, static_cast<uint32_t>(r.imageWidth / SCENE_TILE_SIZE),
                    static_cast<uint32_t>(r.imageHeight / SCENE_TILE_SIZE), 1, why))
        return true;
    return Refuse(error, "the graphics device failed: " + why);
}

bool ReadSceneImage(SceneRenderer& r, std::string& error) {
    std::string why;
    if (GpuReadBack(r.gpu, r.rgba.data(), why)) return true;
    return Refuse(error, "cannot read the picture back from the graphics device: " + why);
}

void CropToRgb(const SceneRenderer& r, uint8_t* rgb) {
    for (int y = 0; y < r.height; ++y) {
        const uint8_t* in = r.rgba.data() + static_cast<size_t>(y) * r.imageWidth * 4;
        for (int x = 0; x < r.width; ++x, in += 4, rgb += 3) {
            rgb[0] = in[0];
            rgb[1] = in[1];
            rgb[2] = in[2];
        }
    }
}

bool RenderSceneRgb(SceneRenderer& r, const FrameConstants& constants, int scene, uint8_t* rgb,
                    std::string& error) {
    if (scene < 0 || scene >= static_cast<int>(r.scenes.size()) || r.scenes[scene] < 0)
        return Refuse(error, "scene " + std::to_string(scene + 1) + " is not compiled");
    if (!DrawScene(r, r.scenes[scene], constants, error) || !ReadSceneImage(r, error)) return false;
    CropToRgb(r, rgb);
    return true;
}

const char* SceneRendererDevice(const SceneRenderer& r) { return GpuDeviceName(r.gpu); }

SceneRunCleanup::~SceneRunCleanup() {
    DestroySceneRenderer(renderer);
    DiscardOutput(out);  // nothing to remove once committed
}
