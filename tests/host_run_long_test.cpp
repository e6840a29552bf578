// The real program left alone, with no sound card, plays the whole song on the
// silent clock (about three minutes) and ends by itself with status 0.
#include <gtest/gtest.h>

#include "tests/host_run_util.h"

namespace {

using namespace host_run;

TEST(IntroRunLong, PlaysToTheEndOfTheSongAndExits) {
    Display display;
    ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
    const std::string log = testing::TempDir() + "intro_long.log";
    const auto start = std::chrono::steady_clock::now();
    const pid_t intro =
        Spawn({INTRO_PATH, "320", "192", "0", "0"}, {display.Env(), "SDL_AUDIODRIVER=no-such-driver"}, log);
    const int status = WaitExit(intro, 400);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status == -1) kill(intro, SIGKILL);
    const std::string text = ReadAll(log);
    EXPECT_EQ(status, 0) << text;
    const std::string told = "intro: no audio device (waveOutOpen error 2); playing silently";
    EXPECT_NE(text.find(told), std::string::npos) << text;
    EXPECT_EQ(text.find(told), text.rfind(told)) << "told once:\n" << text;
    // The song is 7,937,280 samples, 179.98 s at 44100 Hz; the run cannot end
    // before it has played, and the clock, not the frame rate, ends it.
    EXPECT_GE(seconds, 179.9);
    EXPECT_LT(seconds, 240.0);
}

}  // namespace
