// Present into a real SDL window on an X server (CTest runs it under xvfb-run),
// under the validation layer: the blit must land in the window with the right
// channel order, scaled to the window's size with the picture's shape kept.
// Pixels are read back from the X server.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>
#include <vector>

#include "platform/gpu.h"
#include "platform/hlsl_compile.h"
#include "shaders/scene_interface.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr unsigned long kRed = 0xff0000, kBlue = 0x0000ff, kBlack = 0;

// Left half red, right half blue; x carries the width.
const char kSource[] =
    "float t,x,y,e,ee;RWTexture2D<float4> w;\n"
    "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid)"
    "{w[v.xy]=v.x<x/2?float4(1,0,0,1):float4(0,0,1,1);}";

class PresentToWindow : public ::testing::Test {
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
        gpu = GpuCreate({kWidth, kHeight, window, true}, error);
        ASSERT_NE(gpu, nullptr) << error;
        std::vector<uint32_t> spirv;
        std::string messages;
        ASSERT_TRUE(HlslCompile(kSource, sizeof kSource, "P1", "cs_5_0", false, spirv, messages))
            << messages;
        pipeline = GpuCreatePipeline(gpu, spirv.data(), spirv.size(), "P1", error);
        ASSERT_GE(pipeline, 0) << error;
        const FrameConstants constants{0, kWidth, kHeight, 0, 0, {}};
        GpuSetConstants(gpu, &constants, sizeof constants);
        ASSERT_TRUE(GpuDispatch(gpu, pipeline, kWidth / SCENE_TILE_SIZE, kHeight / SCENE_TILE_SIZE, 1, error))
            << error;
    }
    void TearDown() override {
        GpuDestroy(gpu);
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

TEST_F(PresentToWindow, BlitReachesTheWindowInBothSyncModes) {
    std::string error;
    for (int sync : {0, 1}) {
        ASSERT_TRUE(GpuPresent(gpu, sync, error)) << "sync " << sync << ": " << error;
        int width = 0, height = 0;
        const auto pixels = window_pixels({{0.25, 0.5}, {0.75, 0.5}}, width, height);
        ASSERT_EQ(pixels.size(), 2u);
        EXPECT_EQ(width, kWidth);
        EXPECT_EQ(pixels[0], kRed) << std::hex << "sync " << sync << " got " << pixels[0];
        EXPECT_EQ(pixels[1], kBlue) << std::hex << "sync " << sync << " got " << pixels[1];
    }
    EXPECT_EQ(GpuValidationMessages(gpu), 0u);
}

// The back buffer is 4:3. In a window of another shape it is scaled to fit,
// centred, with black bars on the two sides that are left over.
TEST_F(PresentToWindow, AResizedWindowShowsThePictureWithItsAspectRatio) {
    struct Case {
        int width, height;
        std::vector<std::pair<double, double>> at;
        std::vector<unsigned long> expected;
    };
    const Case cases[] = {
        // 256 x 384: the picture is 256 x 192 in rows 96 to 287.
        {256, 384, {{0.25, 0.2}, {0.25, 0.3}, {0.75, 0.7}, {0.75, 0.8}}, {kBlack, kRed, kBlue, kBlack}},
        // 512 x 96: the picture is 128 x 96 in columns 192 to 319.
        {512, 96, {{0.36, 0.5}, {0.39, 0.5}, {0.61, 0.5}, {0.64, 0.5}}, {kBlack, kRed, kBlue, kBlack}},
        // Twice the size: no bars.
        {128, 96, {{0.01, 0.01}, {0.49, 0.99}, {0.51, 0.01}, {0.99, 0.99}}, {kRed, kRed, kBlue, kBlue}},
    };
    std::string error;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        SDL_SetWindowSize(window, c.width, c.height);
        pump_events();
        ASSERT_TRUE(GpuPresent(gpu, 0, error)) << error;
        ASSERT_TRUE(GpuPresent(gpu, 0, error)) << error;  // a resize may take one present to be noticed
        int width = 0, height = 0;
        EXPECT_EQ(window_pixels(c.at, width, height), c.expected);
        EXPECT_EQ(width, c.width);
    }
    EXPECT_EQ(GpuValidationMessages(gpu), 0u);
}

}  // namespace
