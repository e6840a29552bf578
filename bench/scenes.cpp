// scenes_bench - the time of one frame of each scene at 640x360, in the first
// pass (pinhole lens) and the second (fish-eye), with music values typical of
// that stretch of the song. Pipelines are compiled and warmed before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shaders/scene_interface.h"
#include "tools/scenes/scene_renderer.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

struct SceneCase {
    const char* entry;
    float t, e, ee;
};

// Opened on first use, with the three scenes compiled and warmed, and kept for
// the whole run. The image is 640x360 dispatched over its whole tiles, as the
// frame loop does (the bottom 8 rows stay unwritten).
SceneRenderer& SharedRenderer() {
    static SceneRenderer renderer;
    if (renderer.gpu == nullptr) {
        std::string error;
        if (!CreateSceneRenderer(renderer, {kWidth, kHeight, false}, error)) {
            std::fprintf(stderr, "scenes_bench: %s\n", error.c_str());
            std::exit(1);
        }
        std::printf("device: %s\n", SceneRendererDevice(renderer));
    }
    return renderer;
}

void frame(benchmark::State& state, SceneCase scene) {
    SceneRenderer& renderer = SharedRenderer();
    FrameConstants constants{};
    constants.t = scene.t;
    constants.x = kWidth;
    constants.y = kHeight;
    constants.e = scene.e;
    constants.ee = scene.ee;
    std::string error;
    for (auto _ : state) {
        if (!DrawScene(renderer, renderer.scenes[SceneIndexOf(scene.entry)], constants, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(frame, P1_first_pass, SceneCase{"P1", 30, 0.3f, 0.5f})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(frame, P1_second_pass, SceneCase{"P1", 200, 2.0f, 0.5f})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(frame, P2_first_pass, SceneCase{"P2", 80, 0.8f, 0.5f})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(frame, P2_second_pass, SceneCase{"P2", 260, 2.6f, 0.5f})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(frame, P3_first_pass, SceneCase{"P3", 150, 1.5f, 0.5f})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(frame, P3_second_pass, SceneCase{"P3", 320, 3.2f, 0.5f})
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
