// The Windows build under Wine: the soundtrack is the same bits as on Linux,
// intro.exe starts up against Wine's Direct3D 11 and ends in the "Error" box
// where Wine's HLSL compiler cannot compile the scenes, and the frame loop,
// run with a shader Wine can run, draws the constants it uploads and ends on
// Escape, on closing the window, or at the end of the song; studio.exe's frame
// loop pauses and seeks on its keys. The packed programs (intro-packed.exe,
// intro-probe-packed.exe) behave as the programs they carry, case for case.
//
// All tests share one Wine prefix, made in a temporary folder for the run.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "synth/synth.h"
#include "tests/wine_util.h"

namespace {

using namespace wine_run;

std::unique_ptr<WinePrefix> wine;

class WineEnvironment : public testing::Environment {
public:
    void SetUp() override { wine = std::make_unique<WinePrefix>(); }
    void TearDown() override { wine.reset(); }
};

testing::AssertionResult WineReady() {
    if (!wine->ready) return testing::AssertionFailure() << "no Wine prefix:\n" << wine->failure;
    for (const char* program :
          {"intro.exe", "intro-probe.exe", "intro-packed.exe", "intro-probe-packed.exe", "render-song.exe",
          "dxbc-listing.exe", "studio.exe", "studio-probe.exe"}) {
        if (!Exists(WindowsProgram(program)))
            return testing::AssertionFailure() << WindowsProgram(program) << " is missing: run tools/build-windows.sh";
    }
    return testing::AssertionSuccess();
}

// Each program beside its packed self, which must behave the same.
const char* const INTRO_PROGRAMS[] = {"intro.exe", "intro-packed.exe"};
const char* const PROBE_PROGRAMS[] = {"intro-probe.exe", "intro-probe-packed.exe"};

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where two files of 32-bit words (after `headerBytes`) differ, in words of rows
// of `rowWords`: "" when they are the same.
std::string Difference(const std::vector<uint8_t>& onLinux, const std::vector<uint8_t>& onWindows,
                       size_t headerBytes, size_t rowWords, const char* row) {
    if (onLinux.size() != onWindows.size())
        return "sizes differ: " + std::to_string(onLinux.size()) + " and " + std::to_string(onWindows.size());
    if (!std::equal(onLinux.begin(), onLinux.begin() + headerBytes, onWindows.begin())) return "headers differ";
    size_t differing = 0, first = 0;
    for (size_t offset = headerBytes; offset + 4 <= onLinux.size(); offset += 4) {
        if (std::memcmp(&onLinux[offset], &onWindows[offset], 4) == 0) continue;
        if (differing++ == 0) first = (offset - headerBytes) / 4;
    }
    if (differing == 0) return "";
    float a, b;
    std::memcpy(&a, &onLinux[headerBytes + 4 * first], 4);
    std::memcpy(&b, &onWindows[headerBytes + 4 * first], 4);
    char text[256];
    std::snprintf(text, sizeof text, "%zu words differ; the first in %s %zu, word %zu: %.9g on Linux, %.9g on Windows",
                  differing, row, first / rowWords, first % rowWords, a, b);
    return text;
}

TEST(WineRenderSong, WritesTheSameWavAndEnvelopeRecordAsTheLinuxBuild) {
    ASSERT_TRUE(WineReady());
    const std::string dir = wine->folder + "/";
    const pid_t onLinux =
        Spawn({RENDER_SONG_PATH, "-o", dir + "linux.wav", "--envelopes", dir + "linux.env"}, {}, dir + "linux.log");
    ASSERT_EQ(WaitExit(onLinux, 300), 0) << ReadAll(dir + "linux.log");
    ASSERT_EQ(wine->Run({"wine", WindowsProgram("render-song.exe"), "-o", dir + "windows.wav", "--envelopes",
                         dir + "windows.env"},
                        {}, dir + "render-song.log", 300),
              0)
        << ReadAll(dir + "render-song.log");

    const std::vector<uint8_t> linuxWav = ReadBytes(dir + "linux.wav"), windowsWav = ReadBytes(dir + "windows.wav");
    const std::vector<uint8_t> linuxEnv = ReadBytes(dir + "linux.env"), windowsEnv = ReadBytes(dir + "windows.env");
    const size_t samplesBytes = size_t(SONG_SAMPLES) * 8, envelopeBytes = (ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS * 4;
    ASSERT_GT(linuxWav.size(), samplesBytes);
    ASSERT_EQ(linuxEnv.size(), envelopeBytes);
    EXPECT_EQ(Difference(linuxWav, windowsWav, linuxWav.size() - samplesBytes, 2, "frame"), "");
    EXPECT_EQ(Difference(linuxEnv, windowsEnv, 0, ENVELOPE_ROW_WORDS, "row"), "");
}

// render-song.exe writes the song as text as the Linux build does, and reads
// text saved with Windows line ends.
TEST(WineRenderSong, WritesAndReadsTheSameSongTextAsTheLinuxBuild) {
    ASSERT_TRUE(WineReady());
    const std::string dir = wine->folder + "/";
    for (const char* name : {"linux.txt", "linux.song"}) {
        const pid_t exported = Spawn({RENDER_SONG_PATH, "--export-song", dir + name}, {}, dir + "linux-text.log");
        ASSERT_EQ(WaitExit(exported, 60), 0) << ReadAll(dir + "linux-text.log");
    }
    ASSERT_EQ(wine->Run({"wine", WindowsProgram("render-song.exe"), "--export-song", dir + "windows.txt"}, {},
                        dir + "render-song-text.log", 120),
              0)
        << ReadAll(dir + "render-song-text.log");
    const std::string text = ReadAll(dir + "linux.txt");
    ASSERT_NE(text.find("song-text 1"), std::string::npos);
    EXPECT_EQ(ReadAll(dir + "windows.txt"), text);

    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    WriteAll(dir + "crlf.txt", crlf);
    ASSERT_EQ(wine->Run({"wine", WindowsProgram("render-song.exe"), "--song", dir + "crlf.txt", "--export-song",
                         dir + "crlf.song"},
                        {}, dir + "render-song-text.log", 120),
              0)
        << ReadAll(dir + "render-song-text.log");
    EXPECT_EQ(ReadAll(dir + "crlf.song"), ReadAll(dir + "linux.song"));
}

// intro.exe's own synthesizer and song objects (compiled for size, the song on
// the unit machine), in intro-soundtrack.exe, render the Linux build's
// soundtrack and envelope record bit for bit.
TEST(WineIntro, RendersTheSameSoundtrackAndEnvelopeRecordAsTheLinuxBuild) {
    ASSERT_TRUE(WineReady());
    ASSERT_TRUE(Exists(WindowsProgram("intro-soundtrack.exe")))
        << WindowsProgram("intro-soundtrack.exe") << " is missing: run tools/build-windows.sh";
    const std::string dir = wine->folder + "/";
    const pid_t onLinux = Spawn({RENDER_SONG_PATH, "-o", dir + "linux-song.wav", "--envelopes", dir + "linux-song.env"},
                                {}, dir + "linux-song.log");
    ASSERT_EQ(WaitExit(onLinux, 300), 0) << ReadAll(dir + "linux-song.log");
    ASSERT_EQ(wine->Run({"wine", WindowsProgram("intro-soundtrack.exe"), dir + "intro.sound", dir + "intro.env"}, {},
                        dir + "intro-soundtrack.log", 600),
              0)
        << ReadAll(dir + "intro-soundtrack.log");

    const std::vector<uint8_t> linuxWav = ReadBytes(dir + "linux-song.wav"), linuxEnv = ReadBytes(dir + "linux-song.env");
    const size_t samplesBytes = size_t(SONG_SAMPLES) * 8;
    ASSERT_GT(linuxWav.size(), samplesBytes);
    const std::vector<uint8_t> linuxSound(linuxWav.end() - static_cast<std::ptrdiff_t>(samplesBytes), linuxWav.end());
    EXPECT_EQ(Difference(linuxSound, ReadBytes(dir + "intro.sound"), 0, 2, "frame"), "");
    EXPECT_EQ(Difference(linuxEnv, ReadBytes(dir + "intro.env"), 0, ENVELOPE_ROW_WORDS, "row"), "");
}

// The text a window got last after the window titled `title`, from Wine's +win trace.
std::string TextAfterTitle(const std::string& log, const std::string& title) {
    const std::string marker = "set_window_text L\"";
    size_t at = log.find(marker + title + "\"");
    if (at == std::string::npos) return "(no window titled " + title + ")";
    at = log.find(marker, at + 1);
    if (at == std::string::npos) return "(no text)";
    const size_t end = log.find('\n', at);
    std::string quoted = log.substr(at + marker.size(), log.rfind('"', end) - at - marker.size());
    std::string text;
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) {
            const char next = quoted[++i];
            text += next == 'n' ? '\n' : next;
        } else {
            text += quoted[i];
        }
    }
    return text;
}

bool Loaded(const std::string& log, const std::string& dll) {
    return log.find("Loaded L\"C:\\\\windows\\\\system32\\\\" + dll + "\"") != std::string::npos;
}

TEST(WineIntro, StartUpEndsInTheErrorBoxWithTheCompilersTextAndCode10) {
    ASSERT_TRUE(WineReady());
    struct Case {
        const char* compiler;
        const char* disabled;  // DLLs Wine must not load
        bool d3dx11, d3dcompiler;
        const char* boxText;
    };
    // Wine's HLSL compiler (vkd3d-shader 1.6) knows no acos, the first function the scenes call.
    const char* const noAcos = "E5005: Function \"acos\" is not defined.";
    const Case cases[] = {
        {"d3dx11_43", "", true, true, noAcos},
        {"d3dcompiler_47, where d3dx11_43 is missing", ",d3dx11_43", false, true, noAcos},
        {"none", ",d3dx11_43,d3dcompiler_47", false, false,
         "No HLSL compiler: neither d3dx11_43.dll (DirectX End-User Runtime) nor d3dcompiler_47.dll could be "
         "loaded."},
    };
    for (const char* program : INTRO_PROGRAMS) for (const Case& c : cases) {
        SCOPED_TRACE(std::string(program) + ", compiler " + c.compiler);
        const std::string log = wine->folder + "/intro-error.log";
        const pid_t intro = wine->Start(WindowsProgram(program), {"320", "192"},
                                        {"WINEDEBUG=-all,+loaddll,+win",
                                         std::string("WINEDLLOVERRIDES=mscoree,mshtml") + c.disabled + "="},
                                        log);
        const std::string box = wine->FindWindow("Error", true, 60);
        const std::string window = wine->FindWindow(program, false, 5);
        const bool shown = !box.empty();
        EXPECT_TRUE(shown) << "no \"Error\" box\n" << ReadAll(log).substr(0, 4000);
        if (shown) {
            // Owned by the demo's window.
            const std::string owner = wine->Property(box, "WM_TRANSIENT_FOR");
            EXPECT_NE(owner.find("# 0x"), std::string::npos) << owner;
            EXPECT_EQ(std::strtoul(owner.substr(owner.find("# 0x") + 2).c_str(), nullptr, 16),
                      std::strtoul(window.c_str(), nullptr, 10))
                << owner << " / " << window;
            wine->Type(box, "Return");
        }
        const int status = WaitExit(intro, 30);
        if (status == -1) kill(intro, SIGKILL);
        EXPECT_EQ(status, 10);

        const std::string trace = ReadAll(log);
        EXPECT_NE(TextAfterTitle(trace, "Error").find(c.boxText), std::string::npos) << TextAfterTitle(trace, "Error");
        EXPECT_EQ(Loaded(trace, "d3dx11_43.dll"), c.d3dx11);
        EXPECT_EQ(Loaded(trace, "d3dcompiler_47.dll"), c.d3dcompiler);
    }
}

// intro.exe reads its command line without the C runtime: with fewer than two
// values the usage box comes first and the run goes on at the default size (to
// the "Error" box here); a size out of range ends it with status 2 and one line
// on its error output. Values are read like atoi, whatever quoting they needed.
TEST(WineIntro, ReadsItsCommandLineAsTheCRuntimeWould) {
    ASSERT_TRUE(WineReady());
    for (const char* program : INTRO_PROGRAMS) {
        SCOPED_TRACE(program);
        const std::string log = wine->folder + "/intro-usage.log";
        const pid_t intro = wine->Start(WindowsProgram(program), {"1920"}, {"WINEDEBUG=-all,+win"}, log);
        const std::string usage = wine->FindWindow("Vostrel does NOT approve!", true, 60);
        EXPECT_FALSE(usage.empty()) << "no usage box\n" << ReadAll(log);
        if (!usage.empty()) wine->Type(usage, "Return");
        const std::string box = wine->FindWindow("Error", true, 60);
        EXPECT_FALSE(box.empty()) << "the run did not go on to the scenes\n" << ReadAll(log);
        if (!box.empty()) wine->Type(box, "Return");
        const int status = WaitExit(intro, 30);
        if (status == -1) kill(intro, SIGKILL);
        EXPECT_EQ(status, 10) << ReadAll(log);
        EXPECT_NE(TextAfterTitle(ReadAll(log), "Vostrel does NOT approve!").find("Not enough Arguments given !"),
                  std::string::npos)
            << TextAfterTitle(ReadAll(log), "Vostrel does NOT approve!");
        wine->WaitForServerToEnd();
    }
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"5", "5"}, "intro: a size of 5 x 5 pixels cannot be shown: width and height must be whole numbers from 16 "
                     "to 16384"},
        {{"320", "16385", "1", "1"}, "a size of 320 x 16385 pixels"},
        {{"abc", "192"}, "a size of 0 x 192 pixels"},
        {{"  8px", "-16"}, "a size of 8 x -16 pixels"},
        {{"99999999999", "1 6"}, "a size of 2147483647 x 1 pixels"},
    };
    for (const char* program : INTRO_PROGRAMS) for (const Case& c : cases) {
        SCOPED_TRACE(std::string(program) + " " + c.args[0] + " " + c.args[1]);
        const std::string log = wine->folder + "/intro-size.log";
        std::vector<std::string> argv = {"wine", WindowsProgram(program)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(wine->Run(argv, {}, log, 60), 2) << ReadAll(log);
        EXPECT_NE(ReadAll(log).find(c.message), std::string::npos) << ReadAll(log);
    }
}

TEST(WineIntro, TheProbeShaderIsTheProgramItIsMeantToBe) {
    ASSERT_TRUE(WineReady());
    const std::string log = wine->folder + "/listing.txt";
    ASSERT_EQ(wine->Run({"wine", WindowsProgram("dxbc-listing.exe")}, {}, log, 60), 0) << ReadAll(log);
    // The platform's disassembler reads the container (and checks its checksum) and the tokens.
    const char* const expected =
        "cs_5_0\n"
        "dcl_globalFlags refactoringAllowed\n"
        "dcl_constantBuffer cb0[1], immediateIndexed\n"
        "dcl_uav_typedtexture2d(float,float,float,float) u0\n"
        "dcl_input vThreadID.xy\n"
        "dcl_temps 1\n"
        "dcl_thread_group 16, 16, 1\n"
        "mul r0.xyz, cb0[0].xyzx, l(1.25000000e-01, 9.76562500e-04, 9.76562500e-04, 0.00000000e+00)\n"
        "frc r0.x, r0.x\n"
        "mov r0.w, l(1.00000000e+00)\n"
        "store_uav_typed u0.xyzw, vThreadID.xyyy, r0.xyzw\n"
        "ret";
    const std::string listing = ReadAll(log);
    EXPECT_NE(listing.find(expected), std::string::npos) << listing;
}

// The probe's colours (compute_probe_shader.h) as the 8-bit back buffer holds them.
int Unorm8(double value) { return static_cast<int>(value * 255.0 + 0.5); }

TEST(WineIntro, TheFrameLoopDrawsTheUploadedConstantsAndEndsOnEscapeOrClose) {
    ASSERT_TRUE(WineReady());
    // 328 x 200 is 20 x 12 whole groups: the last 8 columns and rows are never written.
    const int width = 328, height = 200;
    for (const char* program : PROBE_PROGRAMS) for (const char* keys : {"Escape", "alt+F4"}) {
        SCOPED_TRACE(std::string(program) + ", " + keys);
        const std::string log = wine->folder + "/intro-probe.log";
        const pid_t intro =
            wine->Start(WindowsProgram(program), {std::to_string(width), std::to_string(height)}, {}, log);
        const std::string window = wine->FindWindow(program, false, 60);
        ASSERT_FALSE(window.empty()) << ReadAll(log);

        Rgb first;
        for (int i = 0; i < 120 && first.g != Unorm8(width / 1024.0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            first = wine->Pixel(8, 8);
        }
        EXPECT_EQ(first.g, Unorm8(width / 1024.0)) << "x did not reach the shader";
        EXPECT_EQ(first.b, Unorm8(height / 1024.0)) << "y did not reach the shader";
        // t moves with the silent clock: 2 a second, so red (t / 8, wrapping) a quarter of its range.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        const Rgb later = wine->Pixel(8, 8);
        EXPECT_EQ(later.g, first.g);
        EXPECT_NE(later.r, first.r) << "t stood still";
        // Dispatch(width / 16, height / 16): the groups end at 320 and 192.
        EXPECT_EQ(wine->Pixel(319, 191).g, first.g);
        EXPECT_NE(wine->Pixel(323, 8).g, first.g);
        EXPECT_NE(wine->Pixel(8, 195).g, first.g);

        wine->Type(window, keys);
        const int status = WaitExit(intro, 30);
        if (status == -1) kill(intro, SIGKILL);
        EXPECT_EQ(status, 0) << ReadAll(log);
        EXPECT_NE(ReadAll(log).find("intro: no audio device"), std::string::npos) << ReadAll(log);
        wine->WaitForServerToEnd();
    }
}

// studio.exe's frame loop on Windows' own calls: keys from the window's
// messages, pause and seek on the wave-out clock (here the silent one), the
// title set with SetWindowTextA.
TEST(WineStudio, TheFrameLoopPausesAndSeeksOnKeysAndEndsOnEscape) {
    ASSERT_TRUE(WineReady());
    const std::string log = wine->folder + "/studio-probe.log";
    const pid_t studio =
        wine->Start(WindowsProgram("studio-probe.exe"), {"--size", "320x192", "--from", "10"}, {}, log);
    const std::string window = wine->FindWindow("studio-probe.exe", false, 60);
    ASSERT_FALSE(window.empty()) << ReadAll(log);
    Rgb first;
    for (int i = 0; i < 120 && first.g != Unorm8(320 / 1024.0); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        first = wine->Pixel(8, 8);
    }
    ASSERT_EQ(first.g, Unorm8(320 / 1024.0)) << "no frame drawn:\n" << ReadAll(log);

    const auto title = [&] { return wine->Property(window, "WM_NAME"); };
    wine->Type(window, "space");
    for (int i = 0; i < 40 && title().find("paused") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    const std::string paused = title();
    ASSERT_NE(paused.find("| paused"), std::string::npos) << paused << ReadAll(log);
    const Rgb held = wine->Pixel(8, 8);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(title(), paused) << "the clock moved while paused";
    EXPECT_EQ(wine->Pixel(8, 8).r, held.r) << "t moved while paused";

    // 5 s on is t + 50: red, frac(t / 8), moves by a quarter of its range.
    wine->Type(window, "Right");
    std::string sought = title();
    for (int i = 0; i < 40 && sought == paused; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        sought = title();
    }
    EXPECT_NE(sought, paused) << "Right did not seek";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(wine->Pixel(8, 8).r, held.r) << "the sought picture was not drawn";

    wine->Type(window, "Escape");
    const int status = WaitExit(studio, 30);
    if (status == -1) kill(studio, SIGKILL);
    EXPECT_EQ(status, 0) << ReadAll(log);
    wine->WaitForServerToEnd();
}

TEST(WineIntroLong, PlaysTheSongOnTheSilentClockAndEndsByItself) {
    ASSERT_TRUE(WineReady());
    const std::string log = wine->folder + "/intro-long.log";
    const auto start = std::chrono::steady_clock::now();
    // Through start /wait, which ends with the program's own exit code: the
    // Unix process of a program that has ended can still be killed by Wine
    // while it is torn down, which is no status of the program's.
    const pid_t intro =
        wine->Start("start", {"/wait", "/unix", WindowsProgram("intro-probe.exe"), "64", "64"}, {}, log);
    const int status = WaitExit(intro, 400);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status == -1) kill(intro, SIGKILL);
    EXPECT_EQ(status, 0) << ReadAll(log);
    // The song is 7,937,280 samples, 179.98 s at 44100 Hz.
    EXPECT_GE(seconds, 179.9);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new WineEnvironment);
    return RUN_ALL_TESTS();
}
