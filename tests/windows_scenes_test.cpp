// The Windows build drawing the real scenes under Wine, through its own
// Direct3D 11 path (wined3d on Mesa's OpenGL CPU renderer), compiled by Wine
// 10's HLSL compiler (tools/setup-wine-compiler.sh; README: Windows):
// studio.exe paused in each of the six scene passes shows what the Linux
// capture renders at the time in its title; intro.exe and intro-packed.exe
// compile their own scene text, draw the Linux picture of the moment they
// show, keep the edit control's caret off it, and end on Escape with 0.
//
// Wine's compiler cannot read one literal of the scenes, 1.#INF: the tests'
// d3dcompiler_47.dll (tests/wine/respelling_compiler.cpp) passes it on as
// (1./0.) and says so in the program's output.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "host/frame_update.h"
#include "synth/synth.h"
#include "tests/picture_compare.h"
#include "tests/wine_util.h"
#include "tools/scenes/png_file.h"

namespace {

using namespace wine_run;

// Wine's OpenGL and the Linux build's Vulkan, both on Mesa's CPU drivers,
// round the noise's sines differently: the pictures agree but for speckle
// (measured at 320x180: mean 0.2-0.6/255, worst 8x8 block 3-15/255), which is
// dense all through scene one's fish-eye pass (mean 11-13/255, worst block
// 20-24/255 at 95 to 110 s). An object moved or missing, or a column of tiles
// not drawn, moves whole blocks by far more.
struct Limits {
    double mean, block;
};
constexpr Limits WINE_LIMITS = {5, 24};
constexpr Limits SCENE_ONE_FISH_EYE_LIMITS = {18, 34};

constexpr int WIDTH = 320, HEIGHT = 180;
// intro.exe dispatches one group per whole 16 x 16 tile: rows from 176 on are not its picture.
constexpr int INTRO_DRAWN_HEIGHT = HEIGHT / 16 * 16;

std::unique_ptr<WinePrefix> wine;

class WineEnvironment : public testing::Environment {
public:
    void SetUp() override { wine = std::make_unique<WinePrefix>(); }
    void TearDown() override { wine.reset(); }
};

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

const char* const COMPILER_FILES[] = {"d3dcompiler_47.dll", "d3dcompiler_wine10.dll", "w10d3d.dll"};

// A folder of the prefix holding `program` beside the compiler the tests
// prepared, as a program's own DLLs; its path, or "" with the failure recorded.
std::string ProgramBesideCompiler(const std::string& program) {
    const std::string compiler = WindowsProgram("scene-compiler/");
    for (const char* file : COMPILER_FILES) {
        if (!Exists(compiler + file)) {
            ADD_FAILURE() << compiler << file << " is missing: run tools/build-windows.sh and "
                          << "tools/setup-wine-compiler.sh (it fetches Wine 10's HLSL compiler from Debian)";
            return "";
        }
    }
    if (!Exists(WindowsProgram(program))) {
        ADD_FAILURE() << WindowsProgram(program) << " is missing: run tools/build-windows.sh";
        return "";
    }
    const std::string folder = wine->folder + "/" + program + ".folder";
    std::string links = "mkdir -p '" + folder + "' && ln -sf '" + WindowsProgram(program) + "' '" + folder + "/'";
    for (const char* file : COMPILER_FILES) links += " && ln -sf '" + compiler + file + "' '" + folder + "/'";
    Output(links);
    return folder + "/" + program;
}

// Wine's own d3dx11_43.dll would compile with its own compiler: the program
// falls back to d3dcompiler_47.dll, which is taken from its folder.
const std::string COMPILER_OVERRIDES = "WINEDLLOVERRIDES=mscoree,mshtml=;d3dx11_43=;d3dcompiler_47=n";

// Starts `path`. A program with a window of its own (intro.exe) goes through
// start /wait, which ends with the program's own exit status: under this
// Wine its Unix process may be torn down by a signal after the program has
// ended. Its error output then goes nowhere, so the tests' compiler also
// says what it did through Wine's debugstr channel. A console program
// (studio.exe) runs directly: through start it would get a console window of
// its own, which keeps the keyboard from its window.
pid_t StartProgram(const std::string& path, const std::vector<std::string>& args, const std::string& debug,
                   const std::string& log, bool throughStart) {
    std::vector<std::string> all = {path};
    if (throughStart) all.insert(all.begin(), {"/wait", "/unix"});
    all.insert(all.end(), args.begin(), args.end());
    const std::string program = throughStart ? "start" : all[0];
    if (!throughStart) all.erase(all.begin());
    return wine->Start(program, all, {COMPILER_OVERRIDES, "WINEDEBUG=" + debug}, log);
}

Picture Grab(int width, int height) {
    const std::string png = wine->folder + "/grab.png";
    Output("import -display " + wine->display->name + " -window root -crop " + std::to_string(width) + "x" +
           std::to_string(height) + "+0+0 " + png + " 2>/dev/null");
    Picture picture;
    std::string error;
    EXPECT_TRUE(ReadPng(png, picture.rgb, picture.width, picture.height, error)) << error;
    return picture;
}

// The Linux capture's picture for `arguments` (--still T or --constants t,e,ee).
Picture LinuxPicture(const std::vector<std::string>& arguments) {
    const std::string png = wine->folder + "/linux.png", log = wine->folder + "/capture.log";
    std::vector<std::string> argv = {CAPTURE_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    argv.insert(argv.end(), {"--size", std::to_string(WIDTH) + "x" + std::to_string(HEIGHT), "-o", png});
    EXPECT_EQ(WaitExit(Spawn(argv, {}, log), 300), 0) << ReadAll(log);
    Picture picture;
    std::string error;
    EXPECT_TRUE(ReadPng(png, picture.rgb, picture.width, picture.height, error)) << error;
    return picture;
}

PictureDifference Compare(const Picture& shown, const Picture& linux, int height, Limits limits = WINE_LIMITS) {
    PictureDifference d;
    d.mean = d.worstBlock = 1e9;
    if (shown.width != WIDTH || linux.width != WIDTH || shown.height < height || linux.height < height) return d;
    d = ComparePictures(shown.rgb.data(), linux.rgb.data(), WIDTH, height);
    d.agree = d.mean <= limits.mean && d.worstBlock <= limits.block;
    return d;
}

// studio.exe, paused, shows at each place a key takes it what capture --still
// renders at the time in its title: 5 s into each scene of each pass.
TEST(WineScenes, StudioPausedInEachPassShowsTheLinuxStillOfItsTime) {
    ASSERT_TRUE(wine->ready) << wine->failure;
    const std::string studio = ProgramBesideCompiler("studio.exe");
    ASSERT_FALSE(studio.empty());
    const std::string log = wine->folder + "/studio.log";
    const pid_t run = StartProgram(studio, {"--size", "320x180"}, "-all", log, false);
    const std::string window = wine->FindWindow("studio.exe", false, 60);
    ASSERT_FALSE(window.empty()) << ReadAll(log);
    const auto title = [&] {
        const std::string property = wine->Property(window, "WM_NAME");
        const size_t quote = property.find('"');
        return quote == std::string::npos ? property : property.substr(quote + 1, property.rfind('"') - quote - 1);
    };
    const auto waitForTitle = [&](double seconds, const std::function<bool(const std::string&)>& wanted) {
        for (double waited = 0; waited < seconds; waited += 0.25) {
            if (wanted(title())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return wanted(title());
    };
    // Compiling the three entry points takes Wine's compiler about a minute.
    ASSERT_TRUE(waitForTitle(300, [](const std::string& t) { return t.find("| scene") != std::string::npos; }))
        << title() << "\n" << ReadAll(log);
    wine->Type(window, "space");
    ASSERT_TRUE(waitForTitle(30, [](const std::string& t) { return t.find("| paused") != std::string::npos; }))
        << title();

    for (int slot = 1; slot <= 6; ++slot) {
        SCOPED_TRACE("scene pass " + std::to_string(slot));
        const std::string pass = " | scene " + std::to_string((slot - 1) % 3 + 1) + ", pass " +
                                 std::to_string((slot - 1) / 3 + 1);
        const int start = 30 * (slot - 1);
        // The key to the pass's start, then 5 s on, one at a time, each taken before the next.
        wine->Type(window, std::to_string(slot));
        ASSERT_TRUE(waitForTitle(60, [&](const std::string& t) {
            return t.rfind("studio " + std::to_string(start) + ".000 s" + pass, 0) == 0;
        })) << title();
        wine->Type(window, "Right");
        const std::string time = std::to_string(start + 5) + ".000";
        ASSERT_TRUE(waitForTitle(60, [&](const std::string& t) {
            return t.rfind("studio " + time + " s" + pass, 0) == 0 && t.find("| paused") != std::string::npos;
        })) << title();
        // The title shows the time once the frame is queued; the picture follows
        // when Wine has drawn it, and is then held.
        const Picture linux = LinuxPicture({"--still", time});
        PictureDifference d;
        for (int look = 0; look < 180 && !d.agree; ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            d = Compare(Grab(WIDTH, HEIGHT), linux, HEIGHT, slot == 4 ? SCENE_ONE_FISH_EYE_LIMITS : WINE_LIMITS);
        }
        std::printf("studio.exe at %s s, scene pass %d: %s\n", time.c_str(), slot, DescribeDifference(d).c_str());
        EXPECT_TRUE(d.agree) << DescribeDifference(d) << " at " << time << " s";
    }
    wine->Type(window, "Escape");
    const int status = WaitExit(run, 60);
    if (status == -1) kill(run, SIGKILL);
    EXPECT_EQ(status, 0) << ReadAll(log);
    EXPECT_NE(ReadAll(log).find("respelling compiler: P3: 5 x 1.#INF compiled as (1./0.)"), std::string::npos)
        << ReadAll(log);
    wine->WaitForServerToEnd();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The times, in seconds of Wine's trace clock, at which the program uploaded
// each frame's constants: its frame loop reads the clock just before.
std::vector<double> UploadTimes(const std::string& trace) {
    std::vector<double> times;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("d3d11_device_context_UpdateSubresource") != std::string::npos)
            times.push_back(std::strtod(line.c_str(), nullptr));
    }
    return times;
}

// The constants of each frame the program drew, replayed from the times of
// its uploads: its silent clock starts just before its first frame, and the
// music phase and flash are integrated over its own frames, as it integrates
// them. The times are the trace's, to a millisecond: where a frame's
// position lies that close to where instrument 5's level passes the flash's
// threshold, the program may have seen it on the other side, so each frame
// also comes with its flash decided the other way.
struct ReplayedFrame {
    FrameConstants constants;
    float otherFlash;
};

std::vector<ReplayedFrame> ReplayFrames(const std::vector<double>& times, const std::vector<uint8_t>& envelopes) {
    std::vector<float> record(envelopes.size() / sizeof(float));
    std::memcpy(record.data(), envelopes.data(), record.size() * sizeof(float));
    std::vector<ReplayedFrame> frames;
    FrameConstants constants{};
    FrameState state{};
    for (const double time : times) {
        const uint32_t pos = static_cast<uint32_t>(std::min((time - times[0]) * SAMPLE_RATE, double(SONG_SAMPLES)));
        const EnvelopeLevels levels = ReadEnvelopeLevelsFrom(record.data(), SONG_SAMPLES, pos);
        FrameConstants withoutFlash = constants;
        FrameState stateWithoutFlash = state;
        UpdateFrame(withoutFlash, stateWithoutFlash, pos, levels.L4, 0.0f);
        UpdateFrame(constants, state, pos, levels.L4, levels.L5);
        frames.push_back({constants, constants.ee == 1.0f ? withoutFlash.ee : 1.0f});
    }
    return frames;
}

// intro.exe and intro-packed.exe compile their own scene text (the one literal
// respelled by the tests' compiler), and the picture on screen is the Linux
// capture's of the frame it shows: one of the last frames uploaded before the
// screen was read, at the moment and with the music phase and flash the
// program's own clock and frames gave it. The caret of the edit control stays
// off it, and Escape ends the run with 0.
TEST(WineScenes, IntroDrawsTheLinuxPictureOfItsMomentAndEndsOnEscape) {
    ASSERT_TRUE(wine->ready) << wine->failure;
    const std::string envelopes = wine->folder + "/envelopes.bin", songLog = wine->folder + "/render-song.log";
    ASSERT_EQ(WaitExit(Spawn({RENDER_SONG_PATH, "--envelopes", envelopes}, {}, songLog), 300), 0)
        << ReadAll(songLog);
    const std::vector<uint8_t> record = ReadBytes(envelopes);
    ASSERT_EQ(record.size(), (ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS * sizeof(float));

    for (const char* program : {"intro.exe", "intro-packed.exe"}) {
        SCOPED_TRACE(program);
        const std::string path = ProgramBesideCompiler(program);
        ASSERT_FALSE(path.empty());
        const std::string log = wine->folder + "/" + program + ".log";
        const auto start = std::chrono::steady_clock::now();
        const pid_t run = StartProgram(path, {std::to_string(WIDTH), std::to_string(HEIGHT)},
                                       "-all,+timestamp,+d3d11,+debugstr", log, true);
        // Some seconds into the first scene, past its fade from black. Frames
        // are queued two ahead of the screen: once four more were uploaded
        // after the first of those, the screen shows one of them or later.
        std::vector<double> uploads;
        const auto pastTheFade = [&] {
            size_t first = 0;
            while (first < uploads.size() && uploads[first] - uploads[0] < 4) ++first;
            return uploads.size() >= first + 4;
        };
        for (int look = 0; look < 2400 && !pastTheFade(); ++look) {
            if (WaitExit(run, 0) != -1) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            uploads = UploadTimes(ReadAll(log));
        }
        ASSERT_TRUE(pastTheFade()) << uploads.size() << " frames\n" << ReadAll(log).substr(0, 6000);
        const Picture shown = Grab(WIDTH, HEIGHT);
        uploads = UploadTimes(ReadAll(log));
        const double firstFrameSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        // Frames are queued ahead of the screen: the one shown is among the last.
        const std::vector<ReplayedFrame> frames = ReplayFrames(uploads, record);
        PictureDifference best;
        best.mean = best.worstBlock = 1e9;
        Picture bestLinux;
        std::string bestConstants;
        for (size_t k = frames.size() >= 4 ? frames.size() - 4 : 0; k < frames.size(); ++k) {
            for (const float ee : {frames[k].constants.ee, frames[k].otherFlash}) {
                char constants[96];
                std::snprintf(constants, sizeof constants, "%.9g,%.9g,%.9g", frames[k].constants.t,
                              frames[k].constants.e, ee);
                const Picture linux = LinuxPicture({"--constants", constants});
                const PictureDifference d = Compare(shown, linux, INTRO_DRAWN_HEIGHT);
                if (d.mean + d.worstBlock < best.mean + best.worstBlock) {
                    best = d;
                    bestLinux = linux;
                    bestConstants = constants;
                }
            }
        }
        const double framesPerSecond =
            uploads.size() > 2 ? double(uploads.size() - 2) / (uploads.back() - uploads[1]) : 0.0;
        std::printf("%s at t,e,ee = %s: %s; %zu frames in %.1f s, %.2f frames a second (%.0f s after start)\n",
                    program, bestConstants.c_str(), DescribeDifference(best).c_str(), uploads.size(),
                    uploads.back() - uploads.front(), framesPerSecond, firstFrameSeconds);
        EXPECT_TRUE(best.agree) << DescribeDifference(best) << " at best, for t,e,ee = " << bestConstants;

        // The caret would be a line 1 pixel wide and 16 high at the top-left, in
        // the picture's colours inverted: the picture is there instead.
        if (!bestLinux.rgb.empty()) {
            int worst = 0;
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 3; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        const size_t at = (size_t(y) * WIDTH + size_t(x)) * 3 + size_t(c);
                        worst = std::max(worst, std::abs(int(shown.rgb[at]) - int(bestLinux.rgb[at])));
                    }
                }
            }
            EXPECT_LT(worst, 64) << "the top-left pixels are not the picture's: the caret shows";
        }

        const std::string window = wine->FindWindow(program, false, 10);
        EXPECT_FALSE(window.empty());
        wine->Type(window, "Escape");
        const int status = WaitExit(run, 60);
        if (status == -1) kill(run, SIGKILL);
        EXPECT_EQ(status, 0);
        const std::string output = ReadAll(log);
        for (const char* entry : {"P1", "P2", "P3"}) {
            EXPECT_NE(output.find(std::string("respelling compiler: ") + entry + ": 5 x 1.#INF compiled as (1./0.)"),
                      std::string::npos)
                << entry;
        }
        wine->WaitForServerToEnd();
    }
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new WineEnvironment);
    return RUN_ALL_TESTS();
}
