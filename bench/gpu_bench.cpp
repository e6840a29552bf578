// The graphics layer's own cost per frame with a trivial shader: constant
// upload, submit, wait (GpuDispatch) and, with a window, the blit and present.
// A scene frame costs far more on the same device; the difference is the
// shader's work. The present benchmarks need an X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/gpu_bench
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "platform/gpu.h"
#include "platform/hlsl_compile.h"
#include "shaders/scene_interface.h"

namespace {

const char kTrivial[] =
    "float t,x,y,e,ee;RWTexture2D<float4> w;\n"
    "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(t,e,ee,1);}";

struct Frame {
    Gpu* gpu = nullptr;
    int pipeline = -1;
    SDL_Window* window = nullptr;
    std::string error;
};

Frame open_frame(int width, int height, bool withWindow) {
    Frame f;
    if (withWindow) {
        // Video stays initialised for the whole run: SDL 2.26 falls back to
        // its offscreen driver when X11 is initialised a second time.
        static const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
        if (!video) return f.error = std::string("no display: ") + SDL_GetError(), f;
        f.window = SDL_CreateWindow("gpu bench", 0, 0, width, height,
                                    SDL_WINDOW_VULKAN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
        if (!f.window) return f.error = SDL_GetError(), f;
    }
    f.gpu = GpuCreate({width, height, f.window, false}, f.error);
    if (!f.gpu) return f;
    std::vector<uint32_t> spirv;
    std::string messages;
    if (!HlslCompile(kTrivial, sizeof kTrivial, "P1", "cs_5_0", false, spirv, messages))
        return f.error = messages, f;
    f.pipeline = GpuCreatePipeline(f.gpu, spirv.data(), spirv.size(), "P1", f.error);
    return f;
}

void close_frame(Frame& f) {
    GpuDestroy(f.gpu);
    if (f.window) SDL_DestroyWindow(f.window);
}

void run_frames(benchmark::State& state, bool present) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    Frame f = open_frame(width, height, present);
    if (f.pipeline < 0) {
        state.SkipWithError(f.error.c_str());
        close_frame(f);
        return;
    }
    FrameConstants constants = {0, static_cast<float>(width), static_cast<float>(height), 0, 0, {}};
    std::string error;
    for (auto _ : state) {
        constants.t += 0.01f;
        GpuSetConstants(f.gpu, &constants, sizeof constants);
        if (!GpuDispatch(f.gpu, f.pipeline, width / SCENE_TILE_SIZE, height / SCENE_TILE_SIZE, 1, error) ||
            (present && !GpuPresent(f.gpu, 0, error))) {
            state.SkipWithError(error.c_str());
            break;
        }
        if (f.window) {
            SDL_Event event;
            while (SDL_PollEvent(&event)) {
            }
        }
    }
    state.SetLabel(GpuDeviceName(f.gpu));
    close_frame(f);
}

void BM_UploadDispatchWait(benchmark::State& state) { run_frames(state, false); }
void BM_UploadDispatchWaitBlitPresent(benchmark::State& state) { run_frames(state, true); }

#define FRAME_SIZES Args({320, 192})->Args({640, 360})->Args({1280, 720})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_UploadDispatchWait)->FRAME_SIZES;
BENCHMARK(BM_UploadDispatchWaitBlitPresent)->FRAME_SIZES;

}  // namespace

BENCHMARK_MAIN();
