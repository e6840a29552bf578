// The real program on a private X server with no sound card: it opens its
// window, draws, and ends at once when asked to, however it is asked.
#include <gtest/gtest.h>

#include "tests/host_run_util.h"
#include "tests/x_window_util.h"

namespace {

using host_run::Output;
using host_run::Spawn;
using host_run::WaitExit;

TEST(IntroRun, DrawsIntoItsWindowAndEndsOnEscape) {
    host_run::Display display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const std::string dir = testing::TempDir();
    const pid_t intro = Spawn({INTRO_PATH, "320", "192", "0", "0"},
                              {display.Env(), "SDL_AUDIODRIVER=no-such-driver"}, dir + "intro_run.log");

    // Pipelines are compiled before the first frame: up to a minute on a cold cache.
    double brightest = 0;
    for (int i = 0; i < 120 && brightest < 0.2; ++i) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_EQ(WaitExit(intro, 0), -1) << "intro ended early:\n" << ReadAll(dir + "intro_run.log");
        brightest = host_run::Brightest(display, 320, 192, dir + "intro_run.png");
    }
    EXPECT_GE(brightest, 0.2) << "the window stayed black";

    Output("DISPLAY=" + display.name + " xdotool key Escape");
    const int status = WaitExit(intro, 15);
    if (status == -1) kill(intro, SIGKILL);
    EXPECT_EQ(status, 0) << ReadAll(dir + "intro_run.log");
    EXPECT_NE(ReadAll(dir + "intro_run.log").find("intro: no audio device (waveOutOpen error 2)"),
              std::string::npos);
}

// A stop request ends the run within moments, whatever intro is doing: here
// showing its usage box, or drawing a 2048 x 2048 frame, which takes about a
// minute on the CPU driver (more than ten times the wait allowed for the end).
TEST(IntroRun, StopsAtOnceWhenAsked) {
    enum class Ask { Terminate, Interrupt, Escape, Close };
    struct Case {
        const char* what;
        std::vector<std::string> args;
        Ask ask;
        int status;
    };
    const Case cases[] = {
        {"SIGTERM with the usage box open", {}, Ask::Terminate, 143},
        {"SIGINT during a frame", {"2048", "2048"}, Ask::Interrupt, 130},
        {"Escape during a frame", {"2048", "2048"}, Ask::Escape, 0},
        {"closing the window during a frame", {"2048", "2048"}, Ask::Close, 0},
    };
    const char* const usageCaption = "Vostrel does NOT approve!";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_run::Display display;
        ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
        Display* x = XOpenDisplay(display.name.c_str());
        ASSERT_NE(x, nullptr);
        const std::string log = testing::TempDir() + "intro_stop.log";
        std::vector<std::string> argv = {INTRO_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const pid_t intro = Spawn(argv, {display.Env(), "SDL_AUDIODRIVER=no-such-driver"}, log);

        ::Window target = 0;
        if (c.args.empty()) {
            target = x_window::WaitForNamed(x, 60, usageCaption);
        } else {
            target = x_window::WaitFor(x, 60, [](::Window, const XWindowAttributes& a) { return a.width == 2048; });
            // Time to compile the scenes and get well into the first frame.
            std::this_thread::sleep_for(std::chrono::seconds(5));
        }
        ASSERT_NE(target, 0u) << ReadAll(log);
        ASSERT_EQ(WaitExit(intro, 0), -1) << "intro ended early:\n" << ReadAll(log);

        const auto asked = std::chrono::steady_clock::now();
        switch (c.ask) {
            case Ask::Terminate: kill(intro, SIGTERM); break;
            case Ask::Interrupt: kill(intro, SIGINT); break;
            case Ask::Escape: Output("DISPLAY=" + display.name + " xdotool key Escape"); break;
            case Ask::Close: x_window::RequestClose(x, target); break;
        }
        const int status = WaitExit(intro, 30);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        if (status == -1) kill(intro, SIGKILL);
        EXPECT_EQ(status, c.status) << ReadAll(log);
        EXPECT_LT(seconds, 5.0);
        if (c.args.empty()) {
            EXPECT_EQ(x_window::WaitFor(x, 0, [&](::Window w, const XWindowAttributes&) {
                          return x_window::NameOf(x, w) == usageCaption;
                      }),
                      0u)
                << "the usage box outlived the program";
        }
        XCloseDisplay(x);
    }
}

}  // namespace
