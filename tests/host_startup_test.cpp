// Start-up and frame loop of the host, run against the recording layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/intro.h"
#include "host/intro_state.h"
#include "shaders/scene_source.h"
#include "tests/float_bits.h"
#include "tests/host_recording_layer.h"

namespace {

// Runs IntroMain inside the test process and checks what it asked of the platform. RunIntro resets
// the recording layer with a LayerScript, which sets what the platform calls give back, and the
// calls then pile up as text lines in `recording`, with box texts and constant uploads kept beside
// them. Calls, Called, CallsTo and IndexOf read those lines. `recording` is shared by the whole
// program and starts afresh with each RunIntro, so a test must check one run before it starts the
// next. Outcome keeps the two endings apart, because an exit code of 0 alone would not show
// whether ExitProcess was reached.
struct Outcome {
    bool exitedProcess;  // ended through ExitProcess
    int code;            // its exit code, or what IntroMain returned
};

// `args` is taken by value because the program name is put in front and IntroMain gets writable
// pointers into the strings. Those strings live until the call has ended.
Outcome RunIntro(std::vector<std::string> args, const LayerScript& layerScript = LayerScript{}) {
    ResetLayer(layerScript);
    // This must come before the pointers are collected: inserting moves the strings, and a short
    // string may keep its text inside itself, so a pointer taken earlier would dangle.
    args.insert(args.begin(), "intro");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The C convention wants argv[argc] to be null. The count passed on is args.size(), so this
    // extra entry is not counted.
    argv.push_back(nullptr);
    // The layer's ExitProcess shows up here as a thrown ProcessExit, which leaves IntroMain from
    // any depth without ending the test program.
    try {
        return {false, IntroMain(static_cast<int>(args.size()), argv.data())};
    } catch (const ProcessExit& exit) {
        return {true, static_cast<int>(exit.code)};
    }
}

const std::vector<std::string>& Calls() { return recording.calls; }

// Compares whole lines, so every argument must match, unlike CallsTo and IndexOf, which compare
// only the start.
bool Called(const std::string& line) { return std::count(Calls().begin(), Calls().end(), line) > 0; }

// Calls whose line starts with `prefix`.
std::vector<std::string> CallsTo(const std::string& prefix) {
    std::vector<std::string> found;
    // rfind with position 0 can match only at the very start of the line, so this is a starts-with
    // test that does not search the rest.
    for (const std::string& c : Calls())
        if (c.rfind(prefix, 0) == 0) found.push_back(c);
    return found;
}

// Gives the place of the first call that starts with `prefix`, or -1 if there is none. Since -1
// sorts before every real index, an order check with "less than" needs its left side known to
// exist.
ptrdiff_t IndexOf(const std::string& prefix) {
    for (size_t i = 0; i < Calls().size(); ++i)
        if (Calls()[i].rfind(prefix, 0) == 0) return static_cast<ptrdiff_t>(i);
    return -1;
}

// The line expected for compiling one entry point; only the entry name differs between the three
// shaders.
std::string Compile(const char* entry) {
    return std::string("D3DX11CompileFromMemory(SceneSource, SceneSourceLength, null, null, null, \"") + entry +
           "\", \"cs_5_0\", 1, 0, null, null)";
}

// The recorded MessageBoxA line holds the caption but not the text, so the text is compared
// separately through recording.boxTexts.
const char UsageText[] =
    "Not enough Arguments given !\nStarting in Default Resolution of 1280*720 windowed.\n\nTry running "
    "Quorvex.exe !\n\nOr provide Arguments:\n>intro.exe X Y [Z] [W]\nX = X-Resolution\nY = Y-Resolution\nZ = "
    "Fullscreen\t0=Off\t1=On\nW = Vertical Sync\t0=Off\t1=On\nYou may omit Z+W or just W\nYou need to provide Z "
    "in order to set W\n\nExample:\n >intro.exe 1920 1080 1 0";

TEST(HostStartup, RunsEveryStepInOrderWithItsArguments) {
    const Outcome outcome = RunIntro({"320", "192", "1", "0"});
    EXPECT_TRUE(outcome.exitedProcess);
    EXPECT_EQ(outcome.code, 0);
    // The sizes follow from each other: 320 / 16 = 20 and 192 / 16 = 12 give the dispatch, 44100 *
    // 8 = 352800 bytes a second, and 63498240 / 8 = 7937280 frames make up the song buffer.
    const std::vector<std::string> expected = {
        "CreateWindowExA(0, \"edit\", null, 0x90000000, 0, 0, 320, 192, null, null, null, null)",
        "HideCaret(window)",
        "ShowCursor(0)",
        "D3D11CreateDeviceAndSwapChain(null, 1, null, 2, null, 0, 7, {320x192 0/0 format 28 0 0, samples 1/0, "
        "usage 0x400, buffers 1, window, windowed 1, effect 0, flags 0}, null)",
        "GetBuffer(0, ID3D11Texture2D)",
        "CreateUnorderedAccessView(backbuffer, null)",
        "CSSetUnorderedAccessViews(0, 1, view, null)",
        "CreateBuffer({32, 0, 4, 0, 0, 0}, null)",
        "CSSetConstantBuffers(0, 1, constants)",
        Compile("P1"),
        "CreateComputeShader(code:P1, null)",
        Compile("P2"),
        "CreateComputeShader(code:P2, null)",
        Compile("P3"),
        "CreateComputeShader(code:P3, null)",
        "Release(code:P1)",
        "Release(code:P2)",
        "Release(code:P3)",
        "SetFullscreenState(1, null)",
        "CreateThread(null, 0, RenderSongThread, SoundBuffer, 0, null)",
        "waveOutOpen(0xFFFFFFFF, {3, 2, 44100, 352800, 8, 32, 0}, 0, 0, 0)",
        "waveOutPrepareHeader(device, {SoundBuffer, 63498240, 0, 0, 0, 0, null, 0}, sizeof(WAVEHDR))",
        "waveOutWrite(device, {SoundBuffer, 63498240, 0, 0, 0, 0, null, 0}, sizeof(WAVEHDR))",
        "waveOutGetPosition(device, TIME_SAMPLES, sizeof(MMTIME))",
        "UpdateSubresource(constants, 0, null, 4, 4)",
        "CSSetShader(cs:P1, null, 0)",
        "Dispatch(20, 12, 1)",
        "Present(0, 0)",
        "ExitProcess(0)",
    };
    // The whole list is compared, so an extra, missing or moved call fails as surely as a wrong
    // argument.
    EXPECT_EQ(Calls(), expected);
    EXPECT_EQ(recording.threadStart, &RenderSongThread);
    EXPECT_EQ(recording.threadParameter, static_cast<void*>(SoundBuffer));
}

// One command line, without the program name, and the settings it must lead to. The size is
// expected in the window, the swap chain and the dispatch alike.
struct LaunchCase {
    std::vector<std::string> args;
    bool usageBox;
    int width, height;
    bool fullscreen;
    int syncInterval;
};

// Fewer than two values give the usage box and 1280 x 720 in a window. The cases also fix how
// numbers are read: leading spaces, a plus sign and leading zeros are accepted, and text after the
// digits is dropped. Full screen needs the value 1 exactly, so "2" and "yes" leave it off while
// "01" turns it on. 16 and 16384 are the smallest and largest sizes taken.
TEST(HostStartup, ReadsTheLaunchSettings) {
    const LaunchCase cases[] = {
        {{}, true, 1280, 720, false, 0},
        {{"800"}, true, 1280, 720, false, 0},  // a single value is ignored
        {{"1920", "1080"}, false, 1920, 1080, false, 0},
        {{"1920", "1080", "1"}, false, 1920, 1080, true, 0},
        {{"1920", "1080", "2"}, false, 1920, 1080, false, 0},
        {{"1920", "1080", "yes"}, false, 1920, 1080, false, 0},
        {{"1920", "1080", "01"}, false, 1920, 1080, true, 0},
        {{"640", "360", "0", "1"}, false, 640, 360, false, 1},
        {{"640", "360", "1", "0", "1"}, false, 640, 360, true, 0},  // a fifth value is ignored
        {{"1920px", "1080"}, false, 1920, 1080, false, 0},
        {{" +330", "200x"}, false, 330, 200, false, 0},
        {{"16", "16384"}, false, 16, 16384, false, 0},
    };
    for (const LaunchCase& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += "'" + a + "' ";
        SCOPED_TRACE("intro " + label);
        const Outcome outcome = RunIntro(c.args);
        EXPECT_TRUE(outcome.exitedProcess);
        EXPECT_EQ(outcome.code, 0);

        if (c.usageBox) {
            ASSERT_EQ(CallsTo("MessageBoxA"), std::vector<std::string>{
                                                  "MessageBoxA(null, \"Vostrel does NOT approve!\", 0)"});
            EXPECT_EQ(recording.boxTexts[0], UsageText);
            EXPECT_LT(IndexOf("MessageBoxA"), IndexOf("CreateWindowExA"));  // before any window exists
        } else {
            EXPECT_TRUE(CallsTo("MessageBoxA").empty());
        }
        const std::string size = std::to_string(c.width) + ", " + std::to_string(c.height);
        EXPECT_TRUE(Called("CreateWindowExA(0, \"edit\", null, 0x90000000, 0, 0, " + size +
                           ", null, null, null, null)"));
        // Both searches must find the same line, so the first device creation is the one with this
        // size. The space after the height closes the number; without it 1080 would also match a
        // longer number starting with those digits.
        EXPECT_EQ(IndexOf("D3D11CreateDeviceAndSwapChain(null, 1, null, 2, null, 0, 7, {" +
                          std::to_string(c.width) + "x" + std::to_string(c.height) + " "),
                  IndexOf("D3D11CreateDeviceAndSwapChain"));
        // The division rounds down: a height of 1080 gives 67 groups, not 67.5, and 330 x 200
        // gives 20 x 12.
        EXPECT_TRUE(Called("Dispatch(" + std::to_string(c.width / 16) + ", " + std::to_string(c.height / 16) +
                           ", 1)"));
        EXPECT_TRUE(Called("Present(" + std::to_string(c.syncInterval) + ", 0)"));
        if (c.fullscreen) {
            // After the three shaders exist, before the audio starts.
            EXPECT_GT(IndexOf("SetFullscreenState(1, null)"), IndexOf("CreateComputeShader(code:P3"));
            EXPECT_LT(IndexOf("SetFullscreenState(1, null)"), IndexOf("CreateThread"));
        } else {
            EXPECT_TRUE(CallsTo("SetFullscreenState").empty());
        }
    }
}

// One bad dimension is enough for a refusal, whichever it is. The cases cover text without a
// number, values just outside both limits (15 and 16385), a negative size, and numbers too large
// for 32 bits in both directions. IntroMain returns 2 itself rather than going through
// ExitProcess.
TEST(HostStartup, RejectsSizesNoBackBufferCanTakeBeforeAnyWindow) {
    const std::vector<std::vector<std::string>> cases = {
        {"abc", "720"}, {"15", "720"}, {"320", "8"}, {"-320", "192"},
        {"16385", "720"}, {"320", "99999999999"}, {"-99999999999", "192"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        testing::internal::CaptureStderr();
        const Outcome outcome = RunIntro(args);
        const std::string message = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(outcome.exitedProcess);
        EXPECT_EQ(outcome.code, 2);
        // The streamed part is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(Calls().empty()) << Calls().front();
        EXPECT_NE(message.find("from 16 to 16384"), std::string::npos) << message;
    }
}

// `hasText` false means the compiler hands back no error blob at all; true with an empty `text`
// means a blob with nothing in it. `text` is a std::string so that it can hold a zero in the
// middle.
struct CompileFailureCase {
    const char* entry;
    bool hasText;
    std::string text;
    std::string boxText;
};

TEST(HostStartup, ACompileFailureShowsTheErrorBoxAndEndsWith10) {
    const std::string longText(5000, 'x');
    // The case with the embedded zero passes its length, 5, because a std::string built from the
    // bare literal would already stop at the zero and the case would test nothing.
    const CompileFailureCase cases[] = {
        {"P2", true, "scenes.hlsl(2,1): error: 'P2': entry point not found", "scenes.hlsl(2,1): error: 'P2': "
                                                                             "entry point not found"},
        {"P2", false, "", "unknown compiler error"},
        {"P1", true, "", "unknown compiler error"},    // a blob with no text in it
        {"P3", true, longText, longText.substr(0, 4095)},  // cut to the box's buffer
        {"P3", true, std::string("ab\0cd", 5), "ab"},  // text ends at its zero
    };
    for (const CompileFailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " / " + c.boxText.substr(0, 30));
        LayerScript failing;
        failing.failingEntry = c.entry;
        failing.failureHasText = c.hasText;
        failing.failureText = c.text;
        // Full screen is asked for here so that its absence from the calls after the error box
        // means something.
        const Outcome outcome = RunIntro({"320", "192", "1"}, failing);
        EXPECT_FALSE(outcome.exitedProcess);
        EXPECT_EQ(outcome.code, 10);

        // Every entry point up to the failing one is compiled and, before it, made a shader.
        const int failing_index = c.entry[1] - '1';
        std::vector<std::string> compiles, shaders;
        // For P3 the index is 2: compiles of P1, P2 and P3 are expected, but shaders only for P1
        // and P2. For P1 no shader is expected.
        for (int n = 0; n <= failing_index; ++n) {
            const std::string entry = {'P', static_cast<char>('1' + n)};
            compiles.push_back(Compile(entry.c_str()));
            if (n < failing_index) shaders.push_back("CreateComputeShader(code:" + entry + ", null)");
        }
        EXPECT_EQ(CallsTo("D3DX11CompileFromMemory"), compiles);
        EXPECT_EQ(CallsTo("CreateComputeShader"), shaders);
        ASSERT_EQ(CallsTo("MessageBoxA"), std::vector<std::string>{"MessageBoxA(window, \"Error\", 0)"});
        EXPECT_EQ(recording.boxTexts[0], c.boxText);
        EXPECT_EQ(Calls().back(), "MessageBoxA(window, \"Error\", 0)");  // nothing after: no full screen, no audio
    }
}

// IntroMain returns the failing HRESULT unchanged, and ProcessExitStatus turns it into a status of
// one byte. That is the low byte, as 0x80070057 gives 0x57, except that a failure whose low byte
// is zero, such as 0x88760900, gives 1; otherwise it would read as success. Small codes such as 10
// pass through unchanged.
TEST(HostStartup, ADeviceFailureEndsWithItsCodeAndNoBox) {
    struct Case {
        uint32_t code;
        int status;
    };
    const Case cases[] = {{0x887A0004u, 0x04}, {0x80070057u, 0x57}, {0x88760900u, 1}, {0x80004005u, 0x05}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        LayerScript failing;
        failing.deviceResult = static_cast<HRESULT>(c.code);
        const Outcome outcome = RunIntro({"320", "192"}, failing);
        EXPECT_FALSE(outcome.exitedProcess);
        EXPECT_EQ(static_cast<uint32_t>(outcome.code), c.code);
        EXPECT_EQ(ProcessExitStatus(outcome.code), c.status);
        EXPECT_TRUE(CallsTo("MessageBoxA").empty());
        // Device creation is the last call recorded, so nothing is built on a device that does not
        // exist.
        EXPECT_EQ(Calls().back().rfind("D3D11CreateDeviceAndSwapChain", 0), 0u);
    }
    EXPECT_EQ(ProcessExitStatus(0), 0);
    EXPECT_EQ(ProcessExitStatus(10), 10);
    EXPECT_EQ(ProcessExitStatus(2), 2);
}

// The flags argument is 2, the debug device flag, on the first try and 0 on the second. The second
// result decides the run: success carries on to ExitProcess(0), and a failure is returned as the
// exit code.
TEST(HostStartup, WithoutTheDebugLayerTheDeviceIsCreatedWithoutIt) {
    const std::string create = "D3D11CreateDeviceAndSwapChain(null, 1, null, ";
    struct Case {
        HRESULT withoutDebugLayer;  // what the second creation returns
        Outcome outcome;
    };
    for (const Case& c : {Case{S_OK, {true, 0}}, Case{E_OUTOFMEMORY, {false, E_OUTOFMEMORY}}}) {
        SCOPED_TRACE(c.withoutDebugLayer);
        LayerScript noDebugLayer;
        noDebugLayer.debugLayerMissing = true;
        noDebugLayer.deviceResult = c.withoutDebugLayer;
        const Outcome outcome = RunIntro({"320", "192"}, noDebugLayer);
        EXPECT_EQ(outcome.exitedProcess, c.outcome.exitedProcess);
        EXPECT_EQ(outcome.code, c.outcome.code);
        const std::vector<std::string> creations = CallsTo("D3D11CreateDeviceAndSwapChain");
        ASSERT_EQ(creations.size(), 2u);
        EXPECT_EQ(creations[0].rfind(create + "2, ", 0), 0u) << creations[0];
        EXPECT_EQ(creations[1].rfind(create + "0, ", 0), 0u) << creations[1];
        // Skips the single flag digit after the common start, so everything else in the two calls
        // must be identical.
        EXPECT_EQ(creations[0].substr(create.size() + 1), creations[1].substr(create.size() + 1));
    }
}

TEST(HostFrameLoop, FollowsThePositionToTheEndOfTheSong) {
    LayerScript song;
    // 22048 frames make one unit of t: 1322880 / 22048 = 60 and 2645760 / 22048 = 120. The second
    // position is one frame short of 60 and must still use P1; P2 starts exactly at 60, P3 at 120,
    // and P1 returns at the end, 360.
    song.positions = {0, 1322879, 1322880, 2645760, SONG_SAMPLES};
    const Outcome outcome = RunIntro({"330", "200"}, song);
    EXPECT_TRUE(outcome.exitedProcess);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(CallsTo("CSSetShader"),
              (std::vector<std::string>{"CSSetShader(cs:P1, null, 0)", "CSSetShader(cs:P1, null, 0)",
                                        "CSSetShader(cs:P2, null, 0)", "CSSetShader(cs:P3, null, 0)",
                                        "CSSetShader(cs:P1, null, 0)"}));
    EXPECT_EQ(CallsTo("Dispatch"), std::vector<std::string>(5, "Dispatch(20, 12, 1)"));
    EXPECT_EQ(CallsTo("Present"), std::vector<std::string>(5, "Present(0, 0)"));
    // The last frame is drawn and presented, then the run ends without asking for Escape.
    EXPECT_EQ(CallsTo("GetAsyncKeyState").size(), 4u);
    // With Present next to last, only ExitProcess can follow it, so the final frame is on the
    // screen before the run ends.
    EXPECT_EQ(Calls()[Calls().size() - 2], "Present(0, 0)");

    ASSERT_EQ(recording.uploads.size(), 5u);
    // The floats are compared by their bits, so a change in the order or rounding of the
    // calculation shows up even where a tolerance would hide it.
    const uint32_t expectedT[] = {0, 0x426FFFF4, 0x42700000, 0x42F00000, 0x43B40000};  // 59.99995..., 60, 120, 360
    for (size_t i = 0; i < 5; ++i) {
        const FrameConstants& c = recording.uploads[i];
        EXPECT_EQ(Bits(c.t), expectedT[i]) << i;
        EXPECT_EQ(c.x, 330.0f);
        // The constants carry the size as given, 330 x 200, although the dispatch is rounded down
        // to 20 x 12 groups, that is 320 x 192.
        EXPECT_EQ(c.y, 200.0f);
        EXPECT_EQ(c.spare[0] | c.spare[1] | c.spare[2], 0u);
    }
}

// The loop hands the levels of instruments 4 and 5 at each position to the
// update: L4 drives e, L5 the flash ee. Expected words worked out as in
// host_frame_update_test.cpp.
TEST(HostFrameLoop, TheEnvelopeLevelsOfTheRowPlayedDriveEAndEe) {
    LayerScript song;
    // These rows are the position divided by 256, rounded down: 13780 / 256 = 53.8 gives 53, and
    // 220480 / 256 = 861.25 gives 861. T is the position divided by 220480.
    song.positions = {0, 13780, 220480, 234260};  // rows 0, 53, 861 and 915; T = 0, 1/16, 1, 1 + 1/16
    // nextafter gives the smallest float above 0.8. Together with the 0.8 in row 861 it pins the
    // flash to levels strictly greater than 0.8.
    song.envelopeRows = {{0, 0.0f, 0.9f}, {53, 1.0f, 0.0f}, {861, 0.5f, 0.8f}, {915, 0.0f, std::nextafter(0.8f, 1.0f)}};
    // Frames count from 0, so Escape on frame 3 ends the run after four uploads. The positions
    // stop far short of the song's end and would not end it themselves.
    song.escapeOnFrame = 3;
    const Outcome outcome = RunIntro({"320", "192"}, song);
    EXPECT_TRUE(outcome.exitedProcess);
    struct Expected {
        uint32_t e, ee;
    };
    const Expected frames[] = {
        {0, 0x3F800000},           // L5 0.9 flashes
        {0x3BCCCCCD, 0x3D800000},  // e = 0.1 / 16; ee = 1 - 15 / 16
        {0x3D59999A, 0},           // e += 0.9375 * 0.5 * 0.1; ee below 0 held; L5 of 0.8 does not flash
        {0x3D59999A, 0x3F800000},  // L4 0 keeps e; L5 just above 0.8 flashes
    };
    ASSERT_EQ(recording.uploads.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Bits(recording.uploads[i].e), frames[i].e);
        EXPECT_EQ(Bits(recording.uploads[i].ee), frames[i].ee);
    }
}

// In each case one event is set to a frame counted from 0 and the others are off at -1. The frame
// in which the event comes is still finished, so Escape on frame 2 means three presented frames.
TEST(HostFrameLoop, EscapeAClosedWindowOrAQuitEndsTheRunAfterTheFrame) {
    struct Case {
        int escapeOnFrame, quitOnFrame, windowGoneOnFrame;
        size_t frames;
    };
    for (const Case& c : {Case{2, -1, -1, 3}, Case{-1, 0, -1, 1}, Case{-1, 3, -1, 4}, Case{-1, -1, 0, 1},
                          Case{-1, -1, 2, 3}}) {
        SCOPED_TRACE(testing::Message() << c.escapeOnFrame << " " << c.quitOnFrame << " " << c.windowGoneOnFrame);
        LayerScript stopping;
        // No position comes near the end of the song, so only the scripted event can end the run.
        stopping.positions = {0, 100, 200, 300, 400, 500, 600};
        stopping.escapeOnFrame = c.escapeOnFrame;
        stopping.quitOnFrame = c.quitOnFrame;
        stopping.windowGoneOnFrame = c.windowGoneOnFrame;
        const Outcome outcome = RunIntro({"320", "192"}, stopping);
        EXPECT_TRUE(outcome.exitedProcess);
        EXPECT_EQ(outcome.code, 0);
        EXPECT_EQ(CallsTo("Present").size(), c.frames);
        EXPECT_EQ(Calls().back(), "ExitProcess(0)");
        // Escape is asked for even in the frame where a quit or a closed window ends the run,
        // unlike the frame that reaches the end of the song.
        EXPECT_EQ(Calls()[Calls().size() - 2], "GetAsyncKeyState(0x1B)");
    }
}

TEST(HostFrameLoop, HandsEveryMessageToItsWindowProcedure) {
    // Windows keeps a WM_PAINT queued until it is dispatched; a loop that only
    // takes messages would take the same one for ever.
    LayerScript painting;
    painting.positions = {0, 100, 200, 300};
    painting.paintOnFrame = 1;
    // Escape comes one frame after the paint message, so three presented frames show that the loop
    // got past the message and went on drawing.
    painting.escapeOnFrame = 2;
    const Outcome outcome = RunIntro({"320", "192"}, painting);
    EXPECT_TRUE(outcome.exitedProcess);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_EQ(CallsTo("Present").size(), 3u);
    const ptrdiff_t dispatched = IndexOf("DispatchMessageA(window, 0xF)");
    ASSERT_GE(dispatched, 0);
    // The last argument, 1, is PM_REMOVE: the message is taken off the queue and dispatched at
    // once, with no other call in between.
    EXPECT_EQ(Calls()[dispatched - 1], "PeekMessageA(null, 0, 0, 1)");
    EXPECT_EQ(CallsTo("DispatchMessageA").size(), 1u);
}

TEST(HostAudio, WithoutAnAudioDeviceTheCounterTimesTheSongToItsEnd) {
    LayerScript silent;
    silent.noAudioDevice = true;
    silent.counterFrequency = 1000;
    // Playback starts at 5 s on the counter; frames at 5 s, 6 s and 3 min 5 s.
    silent.counter = {5000, 5000, 6000, 185000};
    // The count is shared by the whole program and outlives the run, so its old value is kept for
    // the tests that follow.
    const uint32_t renderedBefore = renderedSamples.load();
    renderedSamples.store(SONG_SAMPLES);  // nothing holds the clock back
    testing::internal::CaptureStderr();
    const Outcome outcome = RunIntro({"320", "192"}, silent);
    const std::string message = testing::internal::GetCapturedStderr();
    // Put back before the checks, since a failing ASSERT leaves the test at once and would skip
    // it.
    renderedSamples.store(renderedBefore);

    EXPECT_TRUE(outcome.exitedProcess);
    EXPECT_EQ(outcome.code, 0);
    EXPECT_NE(message.find("no audio device (waveOutOpen error 2); playing silently"), std::string::npos)
        << message;
    // Nothing is handed to a device that is not open, and its position is never asked for.
    EXPECT_TRUE(CallsTo("waveOutPrepareHeader").empty());
    EXPECT_TRUE(CallsTo("waveOutWrite").empty());
    EXPECT_TRUE(CallsTo("waveOutGetPosition").empty());
    ASSERT_EQ(recording.uploads.size(), 3u);
    EXPECT_EQ(recording.uploads[0].t, 0.0f);
    EXPECT_EQ(Bits(recording.uploads[1].t), 0x400002F9u);  // 10 (44100 / 220480), each step rounded: 2.00018...
    EXPECT_EQ(recording.uploads[2].t, 360.0f);  // held at the end of the song, which ends the run
}

}  // namespace
