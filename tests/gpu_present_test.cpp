// Present into a real SDL window on an X server (CTest runs it under xvfb-run):
// the blit must land in the window with the right channel order, scaled to the
// window after the full-screen switch. Pixels are read back from the X server.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "platform/gpu.h"
#include "platform/hlsl_compile.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr unsigned long kRed = 0xff0000, kBlue = 0x0000ff;

// Left half red, right half blue; x carries the width.
const char kSource[] =
    "float t,x,y,e,ee;RWTexture2D<float4> w;\n"
    "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid)"
    "{w[v.xy]=v.x<x/2?float4(1,0,0,1):float4(0,0,1,1);}";

class GpuPresent : public ::testing::Test {
protected:
    void SetUp() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no display: " << SDL_GetError();
        window = SDL_CreateWindow("gpu present test", 0, 0, kWidth, kHeight,
                                  SDL_WINDOW_VULKAN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
        ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
        display = info.info.x11.display;
        xwindow = info.info.x11.window;

        std::string error;
        gpu = gpu_create({kWidth, kHeight, window, true}, error);
        ASSERT_NE(gpu, nullptr) << error;
        std::vector<uint32_t> spirv;
        std::string messages;
        ASSERT_TRUE(hlsl_compile(kSource, sizeof kSource, "P1", "cs_5_0", false, spirv, messages))
            << messages;
        pipeline = gpu_create_pipeline(gpu, spirv.data(), spirv.size(), "P1", error);
        ASSERT_GE(pipeline, 0) << error;
        const float constants[8] = {0, kWidth, kHeight, 0, 0, 0, 0, 0};
        gpu_set_constants(gpu, constants);
        gpu_dispatch(gpu, pipeline, kWidth / 16, kHeight / 16, 1);
    }
    void TearDown() override {
        gpu_destroy(gpu);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    void pump_events() {
        SDL_Event event;
        for (int i = 0; i < 20; ++i) {
            while (SDL_PollEvent(&event)) {
            }
            SDL_Delay(10);
        }
    }

    // The window's pixels at the given fractions of its size, as 0xRRGGBB.
    std::vector<unsigned long> window_pixels(const std::vector<std::pair<double, double>>& at,
                                             int& width, int& height) {
        XSync(display, False);
        XWindowAttributes attributes;
        XGetWindowAttributes(display, xwindow, &attributes);
        width = attributes.width;
        height = attributes.height;
        std::vector<unsigned long> pixels;
        XImage* image =
            XGetImage(display, xwindow, 0, 0, width, height, AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (const auto& [fx, fy] : at)
            pixels.push_back(XGetPixel(image, static_cast<int>(fx * width),
                                       static_cast<int>(fy * height)) &
                             0xffffff);
        XDestroyImage(image);
        return pixels;
    }

    SDL_Window* window = nullptr;
    Display* display = nullptr;
    ::Window xwindow = 0;
    Gpu* gpu = nullptr;
    int pipeline = -1;
};

TEST_F(GpuPresent, BlitReachesTheWindowInBothSyncModes) {
    for (int sync : {0, 1}) {
        ASSERT_TRUE(gpu_present(gpu, sync)) << "sync " << sync;
        int width = 0, height = 0;
        const auto pixels = window_pixels({{0.25, 0.5}, {0.75, 0.5}}, width, height);
        ASSERT_EQ(pixels.size(), 2u);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(pixels[0], kRed) << std::hex << "sync " << sync << " got " << pixels[0];
        EXPECT_EQ(pixels[1], kBlue) << std::hex << "sync " << sync << " got " << pixels[1];
    }
}

TEST_F(GpuPresent, FullScreenScalesTheBackBufferToTheWindow) {
    gpu_set_fullscreen(gpu, true);
    pump_events();
    ASSERT_TRUE(gpu_present(gpu, 0));
    ASSERT_TRUE(gpu_present(gpu, 0));  // a resize may take one present to be noticed
    int width = 0, height = 0;
    const auto pixels =
        window_pixels({{0.05, 0.05}, {0.45, 0.95}, {0.55, 0.05}, {0.95, 0.95}}, width, height);
    ASSERT_EQ(pixels.size(), 4u);
    EXPECT_GT(width, kWidth) << "the window did not grow";
    EXPECT_EQ(pixels[0], kRed);
    EXPECT_EQ(pixels[1], kRed);
    EXPECT_EQ(pixels[2], kBlue);
    EXPECT_EQ(pixels[3], kBlue);

    gpu_set_fullscreen(gpu, false);
    pump_events();
    EXPECT_TRUE(gpu_present(gpu, 0));
    window_pixels({}, width, height);
    EXPECT_EQ(width, kWidth) << "the window did not return to its size";
}

}  // namespace
