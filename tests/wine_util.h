// wine_util.h - runs the Windows build's programs under Wine, in a Wine prefix
// of their own in a temporary folder, on a private Xvfb display, for the Wine
// tests (tests/windows_wine_test.cpp).
//
//     WinePrefix wine;                       // wineboot in a fresh prefix: about 20 s
//     pid_t intro = wine.Start(WindowsProgram("intro.exe"), {"320", "192"}, {}, log);
//     ...
//     // the destructor stops the prefix's wineserver and Xvfb, and removes the prefix
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/host_run_util.h"

namespace wine_run {

using namespace host_run;

// A program of the Windows build (tools/build-windows.sh).
inline std::string WindowsProgram(const std::string& name) { return std::string(WINDOWS_BUILD_DIR) + "/" + name; }

inline bool Exists(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

struct Rgb {
    int r = -1, g = -1, b = -1;
};

class WinePrefix {
public:
    WinePrefix() {
        std::string pattern = testing::TempDir() + "intro-wine-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder = pattern;
        display = std::make_unique<Display>();
        // No Mono or Gecko: their installers would ask on screen.
        env = {"WINEPREFIX=" + folder + "/prefix", "WINEARCH=win64", "WINEDEBUG=-all",
               "WINEDLLOVERRIDES=mscoree,mshtml=", display->Env()};
        const std::string log = folder + "/wineboot.log";
        const int booted = Run({"wineboot", "-i"}, {}, log, 180);
        // No audio driver, so that no wave-out device opens here, as on a machine without sound.
        const int noAudio =
            booted != 0 ? -1
                        : Run({"wine", "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Audio", "/d", "", "/f"},
                              {}, log, 60);
        ready = booted == 0 && noAudio == 0;
        if (!ready) {
            failure = "wineboot status " + std::to_string(booted) + ", reg status " + std::to_string(noAudio) +
                      " (127: not installed; tools/setup.sh installs Wine)\n" + ReadAll(log);
        }
    }
    ~WinePrefix() {
        if (folder.empty()) return;
        Run({"wineserver", "-k"}, {}, "/dev/null", 30);
        display.reset();
        Output("rm -rf '" + folder + "'");
    }
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Starts `program` under Wine with `extraEnv` added; output into `log`.
    pid_t Start(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& extraEnv, const std::string& log) const {
        std::vector<std::string> argv = {"wine", program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> all = env;
        all.insert(all.end(), extraEnv.begin(), extraEnv.end());
        return Spawn(argv, all, log);
    }

    // Waits until the prefix's wineserver has ended, as it does a few seconds
    // after its last program. It keeps the keyboard's state: a key that ended a
    // program is still down for the next one, whose release the ended program
    // never took from the X server.
    void WaitForServerToEnd() const { Run({"wineserver", "-w"}, {}, "/dev/null", 60); }

    // Runs a command in the prefix's environment to its end; its exit status, or -1 after `seconds`.
    int Run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const std::string& log,
            double seconds) const {
        std::vector<std::string> all = env;
        all.insert(all.end(), extraEnv.begin(), extraEnv.end());
        const pid_t pid = Spawn(argv, all, log);
        const int status = WaitExit(pid, seconds);
        if (status == -1) kill(pid, SIGKILL);
        return status;
    }

    // The visible top-level X window of a Windows program (by its class, the
    // program's file name), or of a window with this exact title; "" if none
    // appears within `seconds`.
    std::string FindWindow(const std::string& what, bool byTitle, double seconds) const {
        const std::string search = "DISPLAY=" + display->name + " timeout 10 xdotool search --onlyvisible " +
                                   (byTitle ? "--name '^" + what + "$'" : "--class '" + what + "'") + " 2>/dev/null";
        for (double waited = 0; waited <= seconds; waited += 0.25) {
            const std::string found = Output(search);
            if (!found.empty()) return found.substr(0, found.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return "";
    }

    // Gives `window` the keyboard focus and types `keys` (xdotool's names: Escape, alt+F4, Return).
    void Type(const std::string& window, const std::string& keys) const {
        Output("DISPLAY=" + display->name + " timeout 10 xdotool windowfocus --sync " + window + " key " + keys);
    }

    std::string Property(const std::string& window, const std::string& name) const {
        return Output("DISPLAY=" + display->name + " timeout 10 xprop -id " + window + " " + name);
    }

    // One pixel of the screen, each channel 0 to 255 (-1 where the screen could not be read).
    Rgb Pixel(int x, int y) const {
        const std::string png = folder + "/screen.png";
        const std::string at = "p{" + std::to_string(x) + "," + std::to_string(y) + "}";
        const std::string text = Output("import -display " + display->name + " -window root " + png +
                                        " 2>/dev/null && convert " + png + " -format '%[fx:round(255*" + at +
                                        ".r)] %[fx:round(255*" + at + ".g)] %[fx:round(255*" + at + ".b)]' info:");
        Rgb rgb;
        std::sscanf(text.c_str(), "%d %d %d", &rgb.r, &rgb.g, &rgb.b);
        return rgb;
    }

    std::string folder;
    std::unique_ptr<Display> display;
    std::vector<std::string> env;
    bool ready = false;
    std::string failure;  // wineboot's output, when the prefix could not be made
};

}  // namespace wine_run
