// The real program on an X server with no sound card: it opens its window,
// draws, and Escape ends it with status 0.
#include <gtest/gtest.h>

#include "tests/host_run_util.h"

namespace {

using namespace host_run;

TEST(IntroRun, DrawsIntoItsWindowAndEndsOnEscape) {
    Display display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const std::string dir = testing::TempDir();
    const pid_t intro = Spawn({INTRO_PATH, "320", "192", "0", "0"},
                              {display.Env(), "SDL_AUDIODRIVER=no-such-driver"}, dir + "intro_run.log");

    // Pipelines are compiled before the first frame: up to a minute on a cold cache.
    double brightest = 0;
    for (int i = 0; i < 120 && brightest < 0.2; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_EQ(WaitExit(intro, 0), -1) << "intro ended early:\n" << ReadFile(dir + "intro_run.log");
        brightest = Brightest(display, 320, 192, dir + "intro_run.png");
    }
    EXPECT_GE(brightest, 0.2) << "the window stayed black";

    Output("DISPLAY=" + display.name + " xdotool key Escape");
    const int status = WaitExit(intro, 15);
    if (status == -1) kill(intro, SIGKILL);
    EXPECT_EQ(status, 0) << ReadFile(dir + "intro_run.log");
    EXPECT_NE(ReadFile(dir + "intro_run.log").find("no audio device"), std::string::npos);
}

}  // namespace
