// studio_run_util.h - the real `studio` on a private Xvfb display, for the
// studio's end-to-end tests: keys sent with xdotool, the title read through
// Xlib, the picture grabbed from the screen, the sound written by SDL's disk
// audio driver to a file at the pace of a sound card.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/capture_test_util.h"
#include "tests/host_run_util.h"
#include "tests/test_files.h"
#include "tests/x_window_util.h"
#include "tools/scenes/png_file.h"

namespace studio_run {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

class StudioRun : public testing::Test {
protected:
    host_run::Display display;
    ScratchDir dir;
    pid_t studio = -1;
    ::Display* x = nullptr;
    ::Window window = 0;
    int width = 0;
    int height = 0;
    std::vector<std::string> titles;  // every title seen while waiting for one, in turn
    std::vector<std::string> moreEnvironment;  // for the studio Start runs, beside the display and audio

    std::string Log() const { return ReadAll(dir.File("studio.log")); }
    std::string AudioFile() const { return dir.File("audio.raw"); }

    // Starts the studio with `args` and waits for its first frame (its title
    // shows the time once a frame is drawn).
    void Start(const std::vector<std::string>& args, int w, int h) {
        Launch(args, w, h);
        // Scenes are compiled before the first frame: up to a minute on a busy CPU driver.
        ASSERT_TRUE(WaitForTitle(120, [](const std::string& t) { return t.find(" s | scene ") != std::string::npos; }))
            << Title() << "\n" << Log();
    }

    // Starts the studio with `args` and waits for its window.
    void Launch(const std::vector<std::string>& args, int w, int h) {
        ASSERT_FALSE(display.name.empty()) << "Xvfb did not start";
        width = w;
        height = h;
        std::vector<std::string> argv = {STUDIO_PATH, "--size", std::to_string(w) + "x" + std::to_string(h)};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment = {display.Env(), "SDL_AUDIODRIVER=disk",
                                                "SDL_DISKAUDIOFILE=" + AudioFile()};
        environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
        studio = host_run::Spawn(argv, environment, dir.File("studio.log"));
        x = XOpenDisplay(display.name.c_str());
        ASSERT_NE(x, nullptr);
        window = x_window::WaitFor(x, 60, [&](::Window w2, const XWindowAttributes&) {
            return x_window::NameOf(x, w2).rfind("studio", 0) == 0;
        });
        ASSERT_NE(window, 0u) << "no studio window:\n" << Log();
    }

    void TearDown() override {
        if (studio > 0 && host_run::WaitExit(studio, 0) == -1) {
            kill(studio, SIGKILL);
            host_run::WaitExit(studio, 10);
        }
        if (x != nullptr) XCloseDisplay(x);
    }

    std::string Title() { return x_window::NameOf(x, window); }

    // Song time the title shows ("studio 12.345 s | ...").
    double TitleSeconds() { return std::atof(Title().c_str() + std::strlen("studio ")); }

    bool WaitForTitle(double seconds, const std::function<bool(const std::string&)>& wanted) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const std::string title = Title();
            if (titles.empty() || titles.back() != title) titles.push_back(title);
            if (wanted(title)) return true;
            if (std::chrono::steady_clock::now() > end || host_run::WaitExit(studio, 0) != -1) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    bool WaitForLog(double seconds, const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (Log().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    void Key(const std::string& key) {
        host_run::Output("DISPLAY=" + display.name + " xdotool key --window " + std::to_string(window) + " " + key);
    }

    // The pixels of `shown` that differ from what capture renders at `seconds`
    // at the same size (SIZE_MAX when capture fails).
    size_t DifferenceFromStill(const Picture& shown, double seconds) {
        char time[32];
        std::snprintf(time, sizeof time, "%.3f", seconds);
        const std::string still = dir.File("still.png");
        const CommandResult capture = RunCommand(std::string(CAPTURE_PATH) + " --still " + time + " --size " +
                                                 std::to_string(width) + "x" + std::to_string(height) + " -o " + still);
        EXPECT_EQ(capture.exitCode, 0) << capture.output;
        Picture want;
        std::string error;
        EXPECT_TRUE(ReadPng(still, want.rgb, want.width, want.height, error)) << error;
        if (capture.exitCode != 0 || want.rgb.size() != shown.rgb.size()) return SIZE_MAX;
        size_t differing = 0;
        for (size_t i = 0; i < want.rgb.size(); ++i) differing += shown.rgb[i] != want.rgb[i];
        return differing;
    }

    // What the window shows, as RGB.
    Picture Grab() {
        const std::string png = dir.File("grab.png");
        host_run::Output("import -display " + display.name + " -window root -crop " + std::to_string(width) + "x" +
                         std::to_string(height) + "+0+0 " + png + " 2>/dev/null");
        Picture picture;
        std::string error;
        EXPECT_TRUE(ReadPng(png, picture.rgb, picture.width, picture.height, error)) << error;
        return picture;
    }
};

// Every pixel of `picture` is the colour r, g, b.
inline bool IsPlain(const Picture& picture, uint8_t r, uint8_t g, uint8_t b) {
    if (picture.rgb.empty()) return false;
    for (size_t i = 0; i < picture.rgb.size(); i += 3)
        if (picture.rgb[i] != r || picture.rgb[i + 1] != g || picture.rgb[i + 2] != b) return false;
    return true;
}

}  // namespace studio_run
