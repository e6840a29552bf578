// intro and capture under the Vulkan validation layer. The graphics module
// registers a messenger that prints every message of the layer on a line of
// its own ("vulkan validation ..."); a run must end without one.
#include <gtest/gtest.h>

#include "tests/host_run_util.h"

namespace {

using host_run::Spawn;
using host_run::WaitExit;

const char ValidationLine[] = "vulkan validation";

// A few frames windowed and full screen (which makes the swap chain anew), then Escape.
TEST(ValidationRun, IntroReportsNoMessage) {
    host_run::Display display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const std::string log = testing::TempDir() + "intro_validation.log";
    // The debug flag the host passes turns the layer on.
    const pid_t intro = Spawn({INTRO_PATH, "320", "192", "1", "0"},
                              {display.Env(), "SDL_AUDIODRIVER=no-such-driver", "INTRO_FPS=1"}, log);
    // Until something is drawn: the scenes compile first, slower under the layer.
    for (int i = 0; i < 120 && host_run::Brightest(display, 1024, 768, log + ".png") < 0.2; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_EQ(WaitExit(intro, 0), -1) << "intro ended early:\n" << ReadAll(log);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    host_run::Output("DISPLAY=" + display.name + " xdotool key Escape");
    const int status = WaitExit(intro, 60);
    if (status == -1) kill(intro, SIGKILL);
    const std::string text = ReadAll(log);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find(ValidationLine), std::string::npos) << text;
    // "intro: N frames in ...": the run got as far as presenting.
    const size_t at = text.rfind("intro: ");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_GE(std::atoi(text.c_str() + at + 7), 3) << text;
}

TEST(ValidationRun, CaptureReportsNoMessage) {
    const std::string dir = testing::TempDir();
    const std::string log = dir + "capture_validation.log";
    const pid_t capture = Spawn({CAPTURE_PATH, "--still", "95.5", "-o", dir + "validation_still.png", "--size", "64x36"},
                                {"VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation"}, log);
    const int status = WaitExit(capture, 300);
    if (status == -1) kill(capture, SIGKILL);
    const std::string text = ReadAll(log);
    EXPECT_EQ(status, 0) << text;
    EXPECT_EQ(text.find(ValidationLine), std::string::npos) << text;
}

}  // namespace
