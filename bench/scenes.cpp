// scenes_bench - the time of one frame of each scene at 640x360, in the first
// pass (pinhole lens) and the second (fish-eye), with music values typical of
// that stretch of the song. Pipelines are compiled and warmed before timing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/frame_update.h"
#include "platform/gpu.h"
#include "tests/shaders_render.h"

namespace {

constexpr int kWidth = 640, kHeight = 360;

struct SceneCase {
    const char* entry;
    float t, e, ee;
};

// Opened on first use and kept for the whole run.
SceneRender& shared_render() {
    static SceneRender render;
    if (!render.gpu) {
        std::string error;
        if (!scene_render_open(render, kWidth, kHeight, error)) {
            std::fprintf(stderr, "scenes_bench: %s\n", error.c_str());
            std::exit(1);
        }
        std::printf("device: %s\n", GpuDeviceName(render.gpu));
    }
    return render;
}

int pipeline_for(const char* entry) {
    static int pipelines[3] = {-1, -1, -1};
    const int index = entry[1] - '1';
    if (pipelines[index] < 0) {
        std::string error;
        pipelines[index] = scene_render_pipeline(shared_render(), entry, "", error);
        if (pipelines[index] < 0) {
            std::fprintf(stderr, "scenes_bench: %s\n", error.c_str());
            std::exit(1);
        }
    }
    return pipelines[index];
}

void frame(benchmark::State& state, SceneCase scene) {
    SceneRender& render = shared_render();
    const int pipeline = pipeline_for(scene.entry);
    FrameConstants constants{};
    constants.t = scene.t;
    constants.x = kWidth;
    constants.y = kHeight;
    constants.e = scene.e;
    constants.ee = scene.ee;
    GpuSetConstants(render.gpu, constants);
    std::string error;
    for (auto _ : state) {
        if (!GpuDispatch(render.gpu, pipeline, kWidth / SCENE_TILE_SIZE, kHeight / SCENE_TILE_SIZE, 1, error)) {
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
