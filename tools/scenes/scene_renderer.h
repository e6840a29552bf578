// scene_renderer.h - the demo's scenes rendered headless, into memory: the one
// renderer of capture, scene-still, the scene tests and the scene benchmark.
//
// Compiles entry points from the embedded scene source (tests append entry
// points of their own) and runs them on the Vulkan module's device without a
// window. The scenes cover whole 16 x 16 tiles, so by default a picture whose
// side is not a multiple of 16 is rendered padded up to the next one and
// cropped back: the picture is what a window of that size shows, without the
// unwritten edge. With padToTiles false the image has the picture's own size
// and only its whole tiles are dispatched, as the frame loop does.
//
// A stop (tools/common/stop_signal.h) abandons the drawing in progress: the
// call fails within 50 ms, the device is left to finish it, every later call
// fails, and DestroySceneRenderer leaves the device alone. The tool then ends
// its run (ExitNow) without the frame.
//
//     SceneRenderer r;
//     std::string error;
//     if (!CreateSceneRenderer(r, {640, 360}, error)) ...     // compiles every scene
//     RenderSceneRgb(r, constants, scene, rgb.data(), error); // scene index, 640*360*3 bytes
//     DestroySceneRenderer(r);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shaders/scene_interface.h"
#include "tools/common/output_file.h"

struct Gpu;

struct SceneRendererDesc {
    int width;                  // picture size in pixels
    int height;
    bool padToTiles = true;     // false: the image is the picture, dispatched over whole tiles only
    bool compileScenes = true;  // compile every scene at once (and fail here if one does not)
    const std::string* sceneSource = nullptr;  // the scenes' HLSL; null: the built-in scenes
    std::string sourceName = "";  // its file, named in the compiler's messages in its place
};

struct SceneRenderer {
    Gpu* gpu = nullptr;
    int width = 0;        // picture
    int height = 0;
    int imageWidth = 0;   // storage image: the picture padded to whole tiles, or the picture
    int imageHeight = 0;
    std::vector<int> scenes;       // pipeline of each of SCENE_ENTRY_POINTS; -1: not compiled
    std::vector<uint8_t> rgba;     // the image as last read back, rows top first
    std::string source;            // the scenes' HLSL the pipelines are compiled from
    std::string sourceName;        // "" for the built-in scenes
    bool tried = false;            // the source is a file's: compiled in a trial child (scene_trial.h)
};

// Fails with a reason: no graphics device, a picture larger than it takes, a
// scene that does not compile.
bool CreateSceneRenderer(SceneRenderer& renderer, const SceneRendererDesc& desc,
                         std::string& error);
void DestroySceneRenderer(SceneRenderer& renderer);

// Runs `work` (CreateSceneRenderer, AddScenePipeline: a scene file's compile
// may take long) on a thread of its own while this thread answers a stop,
// which ends the process at once: `out` is discarded and the tool says
// "tool: stopped by SIGTERM; no file written".
void WhileAnsweringStops(OutputFile& out, const char* tool, const std::function<void()>& work);

// Compiles `entry` from the renderer's scene source followed by `appendedSource`. Returns
// the pipeline, or -1 with the compiler's messages in `error`. A scene file's
// entry points are compiled and tried in a child process first (scene_trial.h),
// whose program must take trials.
int AddScenePipeline(SceneRenderer& renderer, const char* entry, const std::string& appendedSource,
                     std::string& error);

// Fills the image with one RGBA8 value (red in the low byte), to see what a
// dispatch leaves unwritten.
bool ClearSceneImage(SceneRenderer& renderer, uint32_t rgba, std::string& error);

// Runs `pipeline` with `constants` over the image's whole tiles.
bool DrawScene(SceneRenderer& renderer, int pipeline, const FrameConstants& constants,
               std::string& error);

// Copies the image into renderer.rgba.
bool ReadSceneImage(SceneRenderer& renderer, std::string& error);

// The picture from renderer.rgba as packed RGB (width * height * 3 bytes),
// rows top first; alpha, which no display shows, is dropped.
void CropToRgb(const SceneRenderer& renderer, uint8_t* rgb);

// Draws scene `scene` (an index of SCENE_ENTRY_POINTS), reads it back and crops it into `rgb`.
bool RenderSceneRgb(SceneRenderer& renderer, const FrameConstants& constants, int scene,
                    uint8_t* rgb, std::string& error);

// The device in use, for the log: "llvmpipe (LLVM 15.0.6, 256 bits)".
const char* SceneRendererDevice(const SceneRenderer& renderer);

// Ends a tool's run of a renderer drawing into an output, however the run ends:
// frees the renderer and removes the output unless it was committed.
struct SceneRunCleanup {
    SceneRenderer& renderer;
    OutputFile& out;
    ~SceneRunCleanup();
};
