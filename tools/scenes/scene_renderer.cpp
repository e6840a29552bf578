/*
 * Turns scene source into compute pipelines, runs them over a storage image and copies the result
 * back as packed RGB. CreateSceneRenderer has to succeed first: it fixes the sizes, keeps the
 * source and makes the device that the other calls use. A picture then takes DrawScene,
 * ReadSceneImage and CropToRgb in that order, with `rgba` holding the image between the last two.
 * Source from a file goes through a trial in a child process before its code reaches the device;
 * the built-in source is compiled and checked in this process.
 */
#include "tools/scenes/scene_renderer.h"

#include <thread>

#include "base/exit_status.h"
#include "platform/gpu.h"
#include "platform/hlsl_compile.h"
#include "shaders/scene_source.h"
#include "tools/common/stop_signal.h"
#include "tools/scenes/scene_check.h"
#include "tools/scenes/scene_trial.h"

static_assert(sizeof(FrameConstants) == GPU_CONSTANT_BYTES, "the device's constant block holds the frame's");

namespace {

// A stop abandons the frame being drawn: on the CPU driver a large one takes
// minutes, and the tool ends without it.
bool StopWasAsked() { return StopSignal() != 0; }

// Adds 15, then lets the integer division drop the remainder: 360 becomes 375 / 16 = 23 tiles, so
// 368, while 640 stays 640.
int RoundUpToTiles(int n) {
    return (n + SCENE_TILE_SIZE - 1) / SCENE_TILE_SIZE * SCENE_TILE_SIZE;
}

// "scene P2 of my.hlsl: ", the start of a message on one entry point.
std::string Where(const SceneRenderer& r, const std::string& entry) {
    return "scene " + entry + " of " + (r.sourceName.empty() ? std::string("the built-in scenes") : r.sourceName) +
           ": ";
}

// The code of `entries` of `text`: compiled and tried in a child for a scene
// file (scene_trial.h), compiled and checked here for the built-in scenes.
bool CompileEntries(const SceneRenderer& r, const std::string& text, const std::vector<std::string>& entries,
                    std::vector<std::vector<uint32_t>>& code, std::string& error) {
    // A file's messages name the file.
    const char* name = r.sourceName.empty() ? nullptr : r.sourceName.c_str();
    // The trial hands back finished code for all entries, so nothing is compiled again here.
    if (r.tried) {
        SceneTrial trial;
        if (TryScenes(text, name != nullptr ? name : "memory", entries, trial)) {
            code = std::move(trial.code);
            return true;
        }
        // A failed trial is told apart by what it filled in: compiler messages mean the HLSL is at
        // fault, no entry name means the trial as a whole failed, and otherwise `why` concerns the
        // named entry.
        if (!trial.messages.empty()) return Refuse(error, "scene " + trial.entry + " does not compile: " + trial.messages);
        if (trial.entry.empty())
            return Refuse(error, "the scenes of " + r.sourceName + " cannot be tried: " + trial.why);
        return Refuse(error, Where(r, trial.entry) + trial.why);
    }
    for (const std::string& entry : entries) {
        std::vector<uint32_t> spirv;
        std::string messages, why;
        // The size includes the string's terminating zero, as SceneSourceLength does for the
        // embedded text.
        if (!HlslCompile(text.c_str(), text.size() + 1, entry.c_str(), "cs_5_0", false, spirv, messages, name))
            return Refuse(error, "scene " + entry + " does not compile: " + messages);
        if (!CheckSceneCode(reinterpret_cast<const uint8_t*>(spirv.data()), spirv.size() * sizeof(uint32_t), why))
            return Refuse(error, Where(r, entry) + why);
        // The code is kept in the order of `entries`; callers pair the two by index.
        code.push_back(std::move(spirv));
    }
    return true;
}

// The pipeline of `entry` made from its code, or -1 with the reason.
int MakePipeline(SceneRenderer& r, const std::string& entry, const std::vector<uint32_t>& code, std::string& error) {
    std::string why;
    const int pipeline = GpuCreatePipeline(r.gpu, code.data(), code.size(), entry.c_str(), why);
    if (pipeline < 0) error = Where(r, entry) + why;
    return pipeline;
}

}  // namespace

bool CreateSceneRenderer(SceneRenderer& r, const SceneRendererDesc& desc, std::string& error) {
    // Forgets any device the renderer still holds without freeing it, so a renderer in use has to
    // be destroyed before it is created again.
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
    r.tried = desc.sceneSource != nullptr;
    // The scenes compile (a scene file's in its trial) while the device is made.
    std::vector<std::vector<uint32_t>> code;
    // Kept apart from `error` because two threads are at work: the compiling one writes `code`,
    // `compiled` and `compileError` and reads the source fields of `r`, which are therefore set
    // above, while this one only sets `r.gpu`.
    std::string compileError;
    bool compiled = true;
    std::thread compiling;
    if (desc.compileScenes) {
        compiling = std::thread([&] {
            const std::vector<std::string> entries(std::begin(SCENE_ENTRY_POINTS), std::end(SCENE_ENTRY_POINTS));
            compiled = CompileEntries(r, r.source, entries, code, compileError);
        });
    }
    std::string why;
    r.gpu = GpuCreate(GpuDesc{r.imageWidth, r.imageHeight, nullptr, false, nullptr, StopWasAsked}, why);
    // Joined before the first return: the thread refers to locals of this function, and destroying
    // a std::thread that is still joinable ends the program.
    if (compiling.joinable()) compiling.join();
    if (r.gpu == nullptr) return Refuse(error, "no graphics device: " + why);
    if (desc.compileScenes) {
        if (!compiled) {
            // The device is freed on failure, so a caller that gets false has nothing left to
            // release.
            DestroySceneRenderer(r);
            return Refuse(error, compileError);
        }
        for (int i = 0; i < SCENE_COUNT; ++i) {
            r.scenes[i] = MakePipeline(r, SCENE_ENTRY_POINTS[i], code[i], error);
            if (r.scenes[i] < 0) {
                DestroySceneRenderer(r);
                return false;
            }
        }
    }
    // Four bytes a pixel of the padded image, not of the picture: 640x360 is held as 640x368,
    // which is 942,080 bytes.
    r.rgba.resize(static_cast<size_t>(r.imageWidth) * r.imageHeight * 4);
    return true;
}

void WhileAnsweringStops(OutputFile& out, const char* tool, const std::function<void()>& work) {
    if (FinishUnlessStopped(work)) return;
    // The work goes on, on its thread, and ends with the process.
    DiscardOutput(out);
    // The process has to end here: returning would unwind the caller's variables while the
    // abandoned work may still be writing to them.
    ExitNow(ReportStopped(tool));
}

void DestroySceneRenderer(SceneRenderer& r) {
    if (r.gpu != nullptr) GpuDestroy(r.gpu);
    // Cleared so that a second call does nothing, as when SceneRunCleanup follows a failed
    // creation.
    r.gpu = nullptr;
}

int AddScenePipeline(SceneRenderer& r, const char* entry, const std::string& appendedSource,
                     std::string& error) {
    std::vector<std::vector<uint32_t>> code;
    // The appended text serves this one compile; `r.source` stays as it was, and the new pipeline
    // is not entered in `r.scenes`.
    if (!CompileEntries(r, r.source + appendedSource, {entry}, code, error)) return -1;
    return MakePipeline(r, entry, code[0], error);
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
    // One thread group draws one tile. A padded 640x368 image takes 40x23 groups; an unpadded
    // 640x360 one takes 40x22, which leaves its last 8 rows unwritten.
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
        // Each row starts at a multiple of the image's width, which skips the padding on the
        // right; `rgb` simply runs on, so the output rows are packed.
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
    // Also catches a renderer created with compileScenes false, whose entries are all still -1.
    // The message counts from 1, so index 1 is reported as scene 2.
    if (scene < 0 || scene >= static_cast<int>(r.scenes.size()) || r.scenes[scene] < 0)
        return Refuse(error, "scene " + std::to_string(scene + 1) + " is not compiled");
    if (!DrawScene(r, r.scenes[scene], constants, error) || !ReadSceneImage(r, error)) return false;
    CropToRgb(r, rgb);
    return true;
}

const char* SceneRendererDevice(const SceneRenderer& r) { return GpuDeviceName(r.gpu); }

// Works on every path: the renderer may have no device yet, or have lost it in a failed creation.
SceneRunCleanup::~SceneRunCleanup() {
    DestroySceneRenderer(renderer);
    DiscardOutput(out);  // nothing to remove once committed
}
