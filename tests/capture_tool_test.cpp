// The capture program itself, run on whatever graphics device there is (the CPU
// driver here), at tiny sizes and short stretches to stay fast.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "synth/synth.h"
#include "tests/capture_test_util.h"

// Runs the capture and scene-still executables as child processes and judges them from outside: by
// exit code, printed text, the names left in a scratch folder, and the pictures and sound decoded
// back from what they wrote. Runs that end by themselves go through RunCommand, which blocks and
// returns the merged output. Runs to be interrupted are held in a Background: it starts the
// program, WaitFor or a look at /proc shows how far it has come, and Stop signals and reaps it,
// after which the log is complete. Tests that list a folder's exact contents keep logs in a second
// scratch folder. The scene texts are built by editing the lines of PLAIN_SCENES, so line numbers
// in expected messages depend on its layout.
extern char** environ;

namespace {

// The build supplies this path as a string macro. It is pasted unquoted into shell commands, so it
// must hold no spaces or characters special to the shell.
const std::string kCapture = CAPTURE_EXE;

// Blocks until the program ends. A shell splits `args`, so callers can pass several options in one
// string; error messages land in `output` too, because RunCommand merges stderr into it.
CommandResult Capture(const std::string& args) { return RunCommand(kCapture + " " + args); }

// Three bytes a pixel, matching the rgb24 that DecodeRgb asks for: 40x24 gives 2880. The cast
// comes first so that the whole product is computed as size_t.
size_t FrameBytes(int width, int height) { return static_cast<size_t>(width) * height * 3; }

// `index` counts from 0 within the decoded file, not within the demo. A frame that is not wholly
// there comes back empty, so comparing it with a real picture fails instead of reading past the
// end. Two missing frames would compare equal, which is why the tests comparing two videos assert
// both sizes first.
std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& frames, size_t index, size_t bytes) {
    if ((index + 1) * bytes > frames.size()) return {};
    return std::vector<uint8_t>(frames.begin() + index * bytes, frames.begin() + (index + 1) * bytes);
}

// A capture (or another program) running in the background, its output going to `log`.
struct Background {
    // The program's own process id, since the shell that starts it is replaced by it. Tests use it
    // to look the process up in /proc and to find its trial child.
    pid_t pid = 0;
    std::string log;

    // The program runs at the same time as the test once this returns. `program` is given for
    // scene-still; otherwise capture is started.
    Background(const std::string& args, const std::string& logPath, const std::string& program = kCapture)
        : log(logPath) {
        // With exec the shell turns into the program and keeps its process id. Without it a signal
        // could reach a waiting shell instead of the tool, and the exit status would be the
        // shell's.
        const std::string command = "exec " + program + " " + args + " > " + log + " 2>&1";
        // posix_spawn needs the list to end in a null pointer. Its parameter type is not const,
        // hence the cast below, though it does not change the strings.
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor. Passing environ hands on the test's environment as it
        // is at this moment, which is how a variable set just before construction reaches the
        // program.
        EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ),
                  0);
    }
    // Waits up to a minute for `text` to appear in the log.
    bool WaitFor(const std::string& text) const {
        // 3000 turns of 20 ms make the minute. The whole log is read anew each turn, so text
        // printed before the call is found as well.
        for (int i = 0; i < 3000; ++i) {
            if (ReadAll(log).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Sends `signal` and returns the exit status, or -1 if it did not exit
    // normally within half a minute (it is then killed).
    int Stop(int signal) const {
        // Call this once for each object: it reaps the process, after which the process id no
        // longer belongs to it.
        kill(pid, signal);
        int status = 0;
        for (int i = 0; i < 1500; ++i) {
            // With WNOHANG waitpid returns 0 while the process still runs, so the loop goes round,
            // 1500 times 20 ms at most. Death by a signal also gives -1; the crash test relies on
            // that.
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // SIGKILL cannot be caught, so the blocking wait that follows comes to an end and leaves
        // no process writing into the scratch folder while it is being removed.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
};

// No --fps is given, so this also pins the default rate: 2 s must give 60 frames at 30/1.
TEST(CaptureTool, TwoSecondMp4HasOneH264AndOneAacStreamOfTheRightLength) {
    ScratchDir dir;
    const std::string path = dir.File("two.mp4");
    const CommandResult run = Capture("-o " + path + " --size 160x96 --to 2");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // ffprobe prints the fields of a stream in its own order, not in the order asked for, so
    // codec_name comes before codec_type. The list also fixes the video as the first stream.
    EXPECT_EQ(ProbeValue(path, "", "stream=codec_type,codec_name"), "h264\nvideo\naac\naudio");
    EXPECT_EQ(ProbeValue(path, "v:0", "stream=width,height"), "160\n96");
    // The last argument makes ffprobe decode the stream and count the frames, so the number does
    // not rest on what the file's header claims.
    EXPECT_EQ(ProbeValue(path, "v:0", "stream=nb_read_frames", true), "60");
    EXPECT_EQ(ProbeValue(path, "v:0", "stream=avg_frame_rate"), "30/1");
    // The tolerance is just under one video frame (0.0333 s) but above one AAC frame of 1024
    // samples (0.0232 s), so padding of the sound to whole AAC frames passes and a missing picture
    // does not.
    EXPECT_NEAR(ProbeNumber(path, "", "format=duration"), 2.0, 0.03);
    EXPECT_NEAR(ProbeNumber(path, "a:0", "stream=duration"), 2.0, 0.03);
    EXPECT_EQ(ProbeValue(path, "a:0", "stream=sample_rate,channels"), "44100\n2");
    // An exact listing, so a temporary or partial file left beside the finished one fails the
    // test.
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"two.mp4"});
}

TEST(CaptureTool, StillIsTheMatchingFrameOfALosslessCapture) {
    // 40x24 is not made of whole tiles: both paths pad and crop.
    ScratchDir dir;
    const std::string video = dir.File("l.mkv");
    // At 10 fps this stretch holds the frames at 6.2, 6.3 and 6.4 s, numbers 62 to 64; the one at
    // 6.5 s is already outside, as --to is exclusive. Matroska is used because its picture is
    // stored without loss and can be compared byte for byte.
    const CommandResult run = Capture("-o " + video + " --size 40x24 --fps 10 --from 6.2 --to 6.5");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> frames = DecodeRgb(video);
    ASSERT_EQ(frames.size(), 3 * FrameBytes(40, 24));

    const std::string still = dir.File("s.png");
    // 6.3 s at 10 fps is frame 63, the second of the stretch above, hence index 1 in the
    // comparison below.
    const CommandResult shot = Capture("--still 6.3 --fps 10 -o " + still + " --size 40x24");
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    EXPECT_NE(shot.output.find("frame 63 of a 10 fps capture"), std::string::npos) << shot.output;
    const std::vector<uint8_t> stillRgb = DecodeRgb(still);
    EXPECT_EQ(stillRgb, FrameOf(frames, 1, FrameBytes(40, 24)));
    EXPECT_NE(stillRgb, FrameOf(frames, 0, FrameBytes(40, 24)));  // the frames do differ

    // The printed constants, given back, make the same picture.
    const size_t at = shot.output.find("frame constants: t=");
    // Fatal, because `at` is used as an offset into the text next.
    ASSERT_NE(at, std::string::npos) << shot.output;
    float t = 0, x = 0, y = 0, e = 0, ee = 0;
    // sscanf returns how many fields it filled; fewer than five means the printed line has changed
    // its form and the values below would be the zeros they started as.
    ASSERT_EQ(std::sscanf(shot.output.c_str() + at, "frame constants: t=%g x=%g y=%g e=%g ee=%g",
                          &t, &x, &y, &e, &ee),
              5);
    // x and y are the picture's width and height. They are therefore left out of --constants,
    // which takes only t, e and ee and gets the other two from --size.
    EXPECT_EQ(x, 40.0f);
    EXPECT_EQ(y, 24.0f);
    EXPECT_GT(e, 0.0f);  // the music phase has moved by 6.3 s
    char constants[128];
    // Nine significant digits are enough to bring back any 32-bit float exactly, so this step adds
    // no rounding of its own and the pictures can be required to be identical.
    std::snprintf(constants, sizeof constants, "%.9g,%.9g,%.9g", t, e, ee);
    const std::string again = dir.File("c.png");
    const CommandResult given =
        Capture(std::string("--constants ") + constants + " -o " + again + " --size 40x24");
    ASSERT_EQ(given.exitCode, 0) << given.output;
    EXPECT_EQ(DecodeRgb(again), stillRgb);
}

TEST(CaptureTool, AStretchsLastFrameIsTheStillOfThatFrame) {
    // At 240 fps frames lie closer than an envelope row (256 samples): frame
    // 14403 sits at sample 2646551, in a row that ends after the next frame's
    // position, which is where the stretch's sound ends. Its music values must
    // still come from the whole row.
    ScratchDir dir;
    // 60 s is frame 14400, and 60.0166 s falls at 14403.98, so the stretch is frames 14400 to
    // 14403. A frame takes 183.75 samples: frame 14403's row runs from sample 2646528 to 2646784,
    // while the sound stops at 2646735, where frame 14404 would begin.
    const CommandResult run =
        Capture("-o " + dir.File("p.mkv") + " --size 16x16 --fps 240 --from 60 --to 60.0166");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const CommandResult shot =
        Capture("--still 60.0125 --fps 240 --size 16x16 -o " + dir.File("s.png"));
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    // Makes sure the still landed on the intended frame, since 60.0125 times 240 must come to
    // exactly 14403 for the comparison to mean anything.
    ASSERT_NE(shot.output.find("frame 14403 of a 240 fps capture"), std::string::npos) << shot.output;
    const std::vector<uint8_t> frames = DecodeRgb(dir.File("p.mkv"));
    ASSERT_EQ(frames.size(), 4 * FrameBytes(16, 16));
    // Index 3 is frame 14403, the last of the four.
    EXPECT_EQ(FrameOf(frames, 3, FrameBytes(16, 16)), DecodeRgb(dir.File("s.png")));
}

TEST(CaptureTool, FromToGiveExactlyTheFramesAndSoundOfTheWholeCapture) {
    ScratchDir dir;
    const std::string whole = dir.File("whole.mkv");
    const std::string part = dir.File("part.mkv");
    // 4 fps: frames 0..19 in the whole; 2.1 s to 3.6 s is frames 9..14.
    CommandResult run = Capture("-o " + whole + " --size 32x16 --fps 4 --to 5");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // A frame belongs to the stretch when its time is at or after --from and before --to. Frame 9
    // is at 2.25 s, the first after 2.1, and frame 14 at 3.5 s, the last before 3.6.
    run = Capture("-o " + part + " --size 32x16 --fps 4 --from 2.1 --to 3.6");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const size_t bytes = FrameBytes(32, 16);
    const std::vector<uint8_t> wholeRgb = DecodeRgb(whole);
    const std::vector<uint8_t> partRgb = DecodeRgb(part);
    // Both sizes are checked fatally before the loop, because FrameOf returns an empty picture for
    // a missing frame and two empty ones would match.
    ASSERT_EQ(wholeRgb.size(), 20 * bytes);
    ASSERT_EQ(partRgb.size(), 6 * bytes);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(FrameOf(partRgb, i, bytes), FrameOf(wholeRgb, 9 + i, bytes)) << "frame " << 9 + i;
    }

    // Sound: samples round(9 * 44100 / 4) to round(15 * 44100 / 4) of the whole.
    const std::vector<int32_t> wholeSound = DecodeSound(whole);
    const std::vector<int32_t> partSound = DecodeSound(part);
    // The factor 2 stands for the two interleaved channels: 220500 samples a channel are 441000
    // integers.
    ASSERT_EQ(wholeSound.size(), 2u * 220500);  // 5 s
    ASSERT_EQ(partSound.size(), 2u * (165375 - 99225));
    // The stretch must match the whole sample for sample. The offset is doubled for the two
    // channels, and the sizes asserted above keep the range inside wholeSound: 2 * 165375 is
    // 330750 of its 441000 entries.
    EXPECT_TRUE(std::equal(partSound.begin(), partSound.end(), wholeSound.begin() + 2 * 99225));
}

TEST(CaptureTool, AOneFrameStretchSaysSo) {
    ScratchDir dir;
    // At the default 30 fps, 2 s is frame 60 and 2.02 s falls at 60.6, so frame 60 is the only
    // one. The message must then use the singular.
    const CommandResult run = Capture("-o " + dir.File("one.mkv") + " --size 16x16 --from 2 --to 2.02");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(DecodeRgb(dir.File("one.mkv")).size(), FrameBytes(16, 16));
    EXPECT_NE(run.output.find("capture: 1 frame in "), std::string::npos) << run.output;
}

TEST(CaptureTool, BadArgumentsFailCleanly) {
    ScratchDir dir;
    const std::string out = dir.File("x.mp4");
    // `says` is a piece of the message, not the whole of it. Exit code 2 stands for arguments the
    // program refuses, 1 for a run that could not be carried out, such as an output folder that
    // does not exist.
    struct Case {
        std::string args;
        int exitCode;
        const char* says;
    };
    // The range cases sit close to their limits. 1e39 is a valid double but above the largest
    // 32-bit float, about 3.4e38. At 30 fps the last frame, 5399, is shown at 179.967 s, so 179.98
    // lies just behind it.
    const Case cases[] = {
        {"", 2, "no output file"},
        {"-o -h", 2, "--output needs a file name, not the option '-h'"},
        {"-o " + out + " --frobnicate", 2, "unknown option '--frobnicate'"},
        {"-o " + out + " --size=100", 2, "WIDTHxHEIGHT"},
        {"-o " + out + " --size 8x8", 2, "from 16 to 8192"},
        {"-o " + out + " --size 161x97", 2, "even width and height"},
        {"-o " + out + " --fps -3", 2, "--fps"},
        {"-o " + out + " --from 200", 2, "is after the last frame"},
        {"-o " + out + " --to 0", 2, "--to 0 leaves no frame"},
        {"-o " + dir.File("x.webm"), 2, "must end in .mp4"},
        {"--constants 1e39,0,0 -o " + dir.File("x.png"), 2, "range of a 32-bit float"},
        {"-o /nonexistent-dir/x.mp4 --size 16x16", 1, "cannot write '/nonexistent-dir/x.mp4'"},
        {"--still 1 -o /nonexistent-dir/x.png", 1, "cannot write '/nonexistent-dir/x.png'"},
        {"--still 179.98 -o " + dir.File("x.png"), 2,
         "--still 179.98 is after the last frame, which a 30 fps capture shows at 179.967 s"},
    };
    for (const Case& c : cases) {
        const CommandResult run = Capture(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.output;
        // The output is searched separately for the reason and for the program's name, so the
        // usage text or other lines may stand around them.
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find("capture: "), std::string::npos) << c.args;
    }
    // Checked once after all the cases, since none of them may create anything, not even a
    // reserved name that stays behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "a failed run left a file behind";

    // Asking for help is a success, with exit code 0, unlike the refused arguments above.
    const CommandResult help = Capture("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("usage:"), std::string::npos);
}

TEST(CaptureTool, AFullDeviceIsNamedWithTheReason) {
    // full.* is a link to /dev/full: every write fails as on a full disk.
    const std::string capture = kCapture, sceneStill = SCENE_STILL_EXE;
    // `file` gives the link's name, whose ending chooses the output format even though the data
    // goes to the device.
    struct Case {
        std::string program;
        const char* file;
        const char* args;
    };
    const Case cases[] = {
        // Matroska writes a cluster every 5 s: this one fails while frames are encoded.
        {capture, "full.mkv", "--size 16x16 --to 6"},
        {capture, "full.mp4", "--size 16x16 --to 0.5"},
        {capture, "full.png", "--size 16x16 --constants 1,1,1"},
        {sceneStill, "full.png", "--size 16x16 --scene P1 --constants 1,1,1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program + " " + c.file);
        // A fresh folder for each case, because full.png comes twice and creating a link over an
        // existing one would fail.
        ScratchDir dir;
        std::filesystem::create_symlink("/dev/full", dir.path / c.file);
        const CommandResult run =
            RunCommand(c.program + " -o " + dir.File(c.file) + " " + c.args);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // The message must join the path the user gave, not /dev/full, to the system's own reason
        // for the failed write.
        EXPECT_NE(run.output.find(" '" + dir.File(c.file) + "': No space left on device"),
                  std::string::npos)
            << run.output;
        // A failed run clears up files it made itself, but this link was there before. is_symlink
        // looks at the link and does not follow it.
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path / c.file)) << "the link was removed";
    }
}

TEST(CaptureTool, SceneStillWritesOnlyPng) {
    ScratchDir dir;
    // The other options are all valid, so the .jpg ending is the only thing to refuse. It counts
    // as an argument error, with exit code 2, and nothing may be created.
    const CommandResult run = RunCommand(std::string(SCENE_STILL_EXE) +
                                         " --scene P1 --constants 1,1,1 --size 16x16 -o " + dir.File("x.jpg"));
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("scene-still: a picture is written as PNG: the output name must end in .png"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(CaptureTool, AStopWhileWaitingForAPipesReaderEndsTheRun) {
    for (const char* name : {"pipe.mkv", "pipe.png"}) {
        SCOPED_TRACE(name);
        ScratchDir logDir, dir;
        const std::string fifo = dir.File(name);
        // Opening a FIFO for writing blocks until someone opens it for reading. Nobody does here,
        // so the program stays in that wait until it is signalled.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // A .png output needs an option that asks for a single picture, while .mkv takes a stretch
        // of time.
        const std::string args = std::string(name) == "pipe.png" ? "--constants 1,1,1" : "--to 1";
        const Background capture("-o " + fifo + " --size 16x16 " + args, logDir.File("log"));
        // The signal must not be sent before the program has its handler in place: the default
        // action would kill it, and Stop would return -1 instead of the exit code.
        EXPECT_TRUE(WaitUntilCatching(capture.pid, "capture", SIGINT)) << "waits with SIGINT unhandled";
        // 130 is 128 plus SIGINT's number 2, the shell's convention for a run ended by a signal;
        // SIGTERM, number 15, gives 143.
        EXPECT_EQ(capture.Stop(SIGINT), 130) << ReadAll(capture.log);
        EXPECT_NE(ReadAll(capture.log).find("stopped by SIGINT while waiting for a reader of"),
                  std::string::npos)
            << ReadAll(capture.log);
    }
}

TEST(CaptureTool, AStopNeverReplacesAnEarlierPartialFile) {
    ScratchDir logDir, dir;
    // Occupies the name the partial file would normally get, with content that can be recognised
    // afterwards.
    WriteAll(dir.File("demo.partial.mkv"), "an earlier, longer partial");
    const Background capture("-o " + dir.File("demo.mkv") + " --size 16x16", logDir.File("log"));
    ASSERT_TRUE(capture.WaitFor("rendering on")) << ReadAll(capture.log);
    // Gives the program time to finish some frames, as a stop during the very first one leaves no
    // partial file.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(capture.Stop(SIGTERM), 143) << ReadAll(capture.log);
    EXPECT_EQ(ReadAll(dir.File("demo.partial.mkv")), "an earlier, longer partial");
    // '-' sorts before '.', so the numbered name comes first. demo.mkv must be missing, because
    // the capture was not completed.
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"demo.partial-2.mkv", "demo.partial.mkv"}));
    EXPECT_NE(ReadAll(capture.log).find("demo.partial-2.mkv holds the first "), std::string::npos)
        << ReadAll(capture.log);
}

// Three scenes that each paint one plain colour: P1 red, P2 green, P3 blue.
const char* const PLAIN_SCENES =
    "float t,x,y,e,ee;RWTexture2D<float4> w;\n"
    "[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(1,0,0,1);}\n"
    "[numthreads(16,16,1)]void P2(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(0,1,0,1);}\n"
    "[numthreads(16,16,1)]void P3(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(0,0,1,1);}\n";

// 16 x 16 pixels of one colour, as DecodeRgb gives them.
std::vector<uint8_t> Plain(uint8_t r, uint8_t g, uint8_t b) {
    // 256 pixels of three bytes, 768 in all, the same layout as one 16x16 frame from FrameOf.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16 * 16; ++i) rgb.insert(rgb.end(), {r, g, b});
    return rgb;
}

TEST(CaptureTool, EditedScenesAreRenderedInPlaceOfTheBuiltInOnes) {
    ScratchDir dir;
    const std::string sceneStill = SCENE_STILL_EXE;
    // The exported scenes are the built-in ones: rendered from the file, the same picture.
    CommandResult run = Capture("--export-scenes " + dir.File("mine.hlsl"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // rfind with start position 0 can only match at the very beginning, so this asks whether the
    // file starts with the common declarations.
    EXPECT_EQ(ReadAll(dir.File("mine.hlsl")).rfind("float t,x,y,e,ee;", 0), 0u);
    run = Capture("--constants 70,0.5,0.5 --size 16x16 -o " + dir.File("built-in.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = Capture("--constants 70,0.5,0.5 --size 16x16 --scenes " + dir.File("mine.hlsl") + " -o " +
                  dir.File("from-file.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(DecodeRgb(dir.File("from-file.png")), DecodeRgb(dir.File("built-in.png")));

    WriteAll(dir.File("plain.hlsl"), PLAIN_SCENES);
    run = Capture("--constants 70,0,0 --size 16x16 --scenes " + dir.File("plain.hlsl") + " -o " +
                  dir.File("p2.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(DecodeRgb(dir.File("p2.png")), Plain(0, 255, 0)) << "the scene at t=70 is P2";
    // 0.1 s at 30 fps is frames 0 to 2. Matroska keeps the colour exact, so the last of them can
    // be compared with pure red.
    run = Capture("--to 0.1 --size 16x16 --scenes " + dir.File("plain.hlsl") + " -o " +
                  dir.File("p1.mkv"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<uint8_t> red = Plain(255, 0, 0);
    EXPECT_EQ(DecodeRgb(dir.File("p1.mkv")).size(), 3 * red.size());
    EXPECT_EQ(FrameOf(DecodeRgb(dir.File("p1.mkv")), 2, red.size()), red);
    // scene-still is told which scene to draw, so t=1 does not choose it; capture, above, picked
    // the scene from t.
    run = RunCommand(sceneStill + " --scene P3 --constants 1,0,0 --size 16x16 --scenes " +
                     dir.File("plain.hlsl") + " -o " + dir.File("p3.png"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(DecodeRgb(dir.File("p3.png")), Plain(0, 0, 255));
}

TEST(CaptureTool, ABadSceneOrSongFileIsRefusedWithItsReason) {
    ScratchDir dir;
    WriteAll(dir.File("typo.hlsl"), std::string(PLAIN_SCENES) + "[numthreads(16,16,1)]void Q(){oops}\n");
    const std::string badSong = std::string(SONG_CORPUS_DIR) + "/bad-opcode.song";
    const std::string unstable = std::string(SONG_CORPUS_DIR) + "/unstable-filter.song";
    const std::string capture = kCapture + " --size 16x16 ", sceneStill =
        std::string(SCENE_STILL_EXE) + " --scene P1 --constants 1,0,0 --size 16x16 ";
    // Every text in `says` must appear in the output, in any order; that lets a case check the
    // file, the position and the reason separately.
    struct Case {
        std::string command;
        std::vector<std::string> says;
    };
    // All of these end with 1, not 2: the options are well formed and it is the file they name
    // that is refused. The unstable song turns bad at 30 s, so the stretch from 29 to 31 crosses
    // that point and the still at 40 lies beyond it. /dev/zero has no end, so it has to be refused
    // by its kind and not by reading it.
    const Case cases[] = {
        {capture + "--constants 1,0,0 --scenes " + dir.File("typo.hlsl") + " -o " + dir.File("a.png"),
         {"capture: scene P1 does not compile: ", dir.File("typo.hlsl") + ":5:", "'oops'"}},
        {sceneStill + "--scenes " + dir.File("typo.hlsl") + " -o " + dir.File("a.png"),
         {"scene-still: scene P1 does not compile: ", dir.File("typo.hlsl") + ":5:"}},
        {capture + "--to 1 --scenes " + dir.File("missing.hlsl") + " -o " + dir.File("a.mkv"),
         {"capture: scene file " + dir.File("missing.hlsl") + ": cannot open"}},
        {capture + "--to 1 --song " + badSong + " -o " + dir.File("a.mkv"),
         {"capture: song file " + badSong + ": ", "opcode 12"}},
        {capture + "--constants 1,0,0 --song " + badSong + " -o " + dir.File("a.png"),
         {"capture: song file " + badSong + ": ", "opcode 12"}},
        {sceneStill + "--song " + badSong + " -o " + dir.File("a.png"),
         {"scene-still: song file " + badSong + ": ", "opcode 12"}},
        {capture + "--from 29 --to 31 --song " + unstable + " -o " + dir.File("a.mkv"),
         {"capture: song file " + unstable + ": its sound is not a number from 0:30.00 on"}},
        {capture + "--still 40 --song " + unstable + " -o " + dir.File("a.png"),
         {"capture: song file " + unstable + ": its sound is not a number from 0:30.00 on"}},
        {capture + "--to 1 --song /dev/zero -o " + dir.File("a.mkv"),
         {"capture: song file /dev/zero: is not a regular file"}},
        {sceneStill + "--song /dev/zero -o " + dir.File("a.png"),
         {"scene-still: song file /dev/zero: is not a regular file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandResult run = RunCommand(c.command);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        for (const std::string& text : c.says) EXPECT_NE(run.output.find(text), std::string::npos) << run.output;
    }
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"typo.hlsl"}) << "nothing written";
}

// PLAIN_SCENES with P2 written as `p2`, and the declarations `globals` after the common ones.
std::string PlainScenesWith(const std::string& p2, const std::string& globals = "") {
    std::string text = PLAIN_SCENES;
    const size_t begin = text.find("[numthreads(16,16,1)]void P2");
    const size_t end = text.find('\n', begin);
    text.replace(begin, end - begin, p2);
    return text.insert(text.find('\n'), globals);
}

// `open` `count` times, `middle`, then `close` as often: the nesting hostile files are made of.
std::string Nested(const std::string& open, int count, const std::string& middle, const std::string& close) {
    // Nested("min(1,", 2, "1", ")") gives "min(1,min(1,1))".
    std::string text;
    for (int i = 0; i < count; ++i) text += open;
    text += middle;
    for (int i = 0; i < count; ++i) text += close;
    return text;
}

// Scene files, most of a few hundred bytes, that took the tools down (a crash,
// gigabytes, minutes) or ran code undefined on other drivers.
std::vector<std::pair<std::string, std::string>> HostileScenes(const std::string& entry) {
    // Most of the scenes below share this head, so that only what stands in the braces differs
    // from an acceptable P2.
    const std::string body = "[numthreads(16,16,1)]" + entry;
    // 12000 terms in all. Addition groups to the left, so the parsed expression is as deep as the
    // sum is long, although the text has no brackets.
    std::string terms = "v.x";
    for (int i = 1; i < 12000; ++i) terms += "+v.x";
    // A40 stands for 2 to the power 40 copies of x, about a million million, from some forty short
    // lines.
    std::string macros = "#define A0 x\n";  // each doubles the one before
    for (int i = 0; i < 40; ++i)
        macros += "#define A" + std::to_string(i + 1) + " A" + std::to_string(i) + "+A" + std::to_string(i) + "\n";
    // Written out in full, f24 comes to 2 to the power 24, or 16777216, calls of f0, while the
    // source stays small and has no recursion.
    std::string calls = "float f0(float a){return sin(a);}\n";  // each calls the one before twice
    for (int i = 0; i < 24; ++i)
        calls += "float f" + std::to_string(i + 1) + "(float a){return f" + std::to_string(i) + "(a)+f" +
                 std::to_string(i) + "(a+1);}\n";
    // Gives `w` another type in the declaration itself and lets all three scenes write to it. `at`
    // must have as many coordinates as the type needs, so that the type is the only thing wrong.
    const auto writing = [&](const std::string& type, const std::string& at) {
        std::string text = "float t,x,y,e,ee;" + type + " w;\n";
        for (const char* p : {"P1", "P2", "P3"})
            text += std::string("[numthreads(16,16,1)]void ") + p + "(uint3 v:sv_dispatchthreadid){w[" + at + "]=1;}\n";
        return text;
    };
    // Each name is also the key under which the test below looks up the expected refusal. The
    // macros text starts with a line break because a #define has to begin its own line, and the
    // constant-array text replaces the first line of PLAIN_SCENES instead of adding to it.
    return {
        {"parentheses.hlsl", PlainScenesWith(body + "{w[v.xy]=" + Nested("(", 4000, "1", ")") + ";}")},
        {"min-chain.hlsl", PlainScenesWith(body + "{w[v.xy]=" + Nested("min(1,", 4000, "1", ")") + ";}")},
        {"long-sum.hlsl", PlainScenesWith(body + "{w[v.xy]=" + terms + ";}")},
        {"braces.hlsl", PlainScenesWith(body + "{" + Nested("{", 100000, "", "}") + "w[v.xy]=1;}")},
        {"sines.hlsl", PlainScenesWith(body + "{w[v.xy]=" + Nested("sin(", 100000, "1", ")") + ";}")},
        {"texcoord.hlsl", PlainScenesWith("[numthreads(16,16,1)]void P2(uint3 v:sv_dispatchthreadid,float4 "
                                          "p:TEXCOORD0){w[v.xy]=p;}")},
        {"position.hlsl", PlainScenesWith("[numthreads(16,16,1)]void P2(uint3 v:sv_dispatchthreadid,float4 "
                                          "p:SV_Position){w[v.xy]=p;}")},
        {"vertex-id.hlsl", PlainScenesWith("[numthreads(16,16,1)]void P2(uint3 v:sv_dispatchthreadid,uint "
                                           "i:SV_VertexID){w[v.xy]=i;}")},
        {"image-copy.hlsl", PlainScenesWith(body + "{w2[v.xy]=1;}", "static RWTexture2D<float4> w2=w;")},
        {"macros.hlsl", PlainScenesWith(body + "{w[v.xy]=A40;}", "\n" + macros)},
        {"unroll.hlsl", PlainScenesWith(body + "{float s=0;[unroll]for(int i=0;i<100000;i++)s+=sin(i*t);w[v.xy]=s;}")},
        {"calls.hlsl", PlainScenesWith(body + "{w[v.xy]=f24(t);}", calls)},
        {"spec-array.hlsl", PlainScenesWith(body + "{float a[n];for(int i=0;i<n;i++)a[i]=i;w[v.xy]=a[v.x];}",
                                            "[[vk::constant_id(0)]] const int n=10000000;")},
        {"spec-shared.hlsl", PlainScenesWith(body + "{g[v.x]=1;w[v.xy]=g[v.y];}",
                                             "[[vk::constant_id(0)]] const int n=1048576;groupshared float g[n];")},
        {"nested-ifs.hlsl", PlainScenesWith(body + "{float s=0;" + Nested("if(t>1){s+=1;", 1000, "", "}") +
                                            "w[v.xy]=s;}")},
        {"constant-array.hlsl", "float a[8];RWTexture2D<float4> w;\n" + std::string(PLAIN_SCENES).substr(
                                    std::string(PLAIN_SCENES).find('\n') + 1)},
        {"buffer.hlsl", writing("RWBuffer<float4>", "v.x")},
        {"texture-1d.hlsl", writing("RWTexture1D<float4>", "v.x")},
        {"texture-3d.hlsl", writing("RWTexture3D<float4>", "v")},
        {"texture-array.hlsl", writing("RWTexture2DArray<float4>", "v")},
        {"one-float.hlsl", writing("RWTexture2D<float>", "v.xy")},
        {"two-floats.hlsl", writing("RWTexture2D<float2>", "v.xy")},
        {"byte-order-mark.hlsl", "\xEF\xBB\xBF" + std::string(PLAIN_SCENES)},
        // Compute shaders have no pixel to discard: only the SPIR-V validator refuses it.
        {"clip.hlsl", PlainScenesWith(body + "{clip(t);w[v.xy]=1;}")},
    };
}

TEST(CaptureTool, AScenesFileThisProgramCannotRunIsRefusedNamingTheFileAndTheReason) {
    ScratchDir dir;
    const std::string entry = "void P2(uint3 v:sv_dispatchthreadid)";
    enum Made { TEXT, FIFO, FOLDER, THERE };  // a file holding `text`, a FIFO, a directory, a path already there
    // `made` and `oneLine` have defaults, so the ordinary case gives just a name, a text and a
    // reason, and is then held to a refusal of one line.
    struct Case {
        std::string file;
        std::string text;
        std::string says;
        Made made = TEXT;
        bool oneLine = true;  // the whole refusal is one line (not the compiler's own text)
    };
    // The sizes can be worked out. In more-constants five floats take 20 bytes, the float4 starts
    // at the next multiple of 16, which is 32, and ends at 48. The local array is 8192 floats or
    // 32768 bytes, twice the limit. 1048576 shared floats are 4194304 bytes.
    std::vector<Case> cases = {
        // The driver crashed on this one: the returned value is an output a compute stage has not.
        {"returns.hlsl",
         PlainScenesWith("[numthreads(16,16,1)]float P2(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(0,1,0,1);"
                         "return 1;}"),
         "returns a value"},
        {"small-group.hlsl", PlainScenesWith("[numthreads(8,8,1)]" + entry + "{w[v.xy]=float4(0,1,0,1);}"),
         "thread group 8x8x1"},
        {"flat-group.hlsl", PlainScenesWith("[numthreads(256,1,1)]" + entry + "{w[v.xy]=float4(0,1,0,1);}"),
         "thread group 256x1x1"},
        {"too-many-threads.hlsl",
         PlainScenesWith("[numthreads(64,64,1)]" + entry + "{w[v.xy]=float4(0,1,0,1);}"), "thread group 64x64x1"},
        {"no-picture.hlsl",
         "float t,x,y,e,ee;\n[numthreads(16,16,1)]void P1(){}\n[numthreads(16,16,1)]void P2(){}\n"
         "[numthreads(16,16,1)]void P3(){}\n",
         "writes no picture"},
        {"more-constants.hlsl",
         PlainScenesWith("[numthreads(16,16,1)]" + entry + "{w[v.xy]=more;}", "float4 more;"),
         "constants take 48 bytes"},
        {"local-array.hlsl",
         PlainScenesWith("[numthreads(16,16,1)]" + entry +
                         "{float a[8192];for(int i=0;i<8192;i++)a[i]=i;w[v.xy]=a[v.x];}"),
         "bytes a thread; a scene may hold 16384"},
        {"groupshared.hlsl",
         PlainScenesWith("[numthreads(16,16,1)]" + entry + "{g[v.x]=1;w[v.xy]=g[v.y];}",
                         "groupshared float g[1048576];"),
         "groupshared variables of 4194304 bytes"},
        {"typo.hlsl", PlainScenesWith("[numthreads(16,16,1)]" + entry + "{w[v.xy]=float4(0,1,0,1)+oops;}"),
         "typo.hlsl:3:87: 'oops'", TEXT, false},  // the column of the name's end, as the parser gives it
        {"empty.hlsl", "", "is empty"},
        {"fifo.hlsl", "", "is not a regular file", FIFO},
        {"folder.hlsl", "", "is a directory", FOLDER},
        {"/dev/zero", "", "is not a regular file", THERE},
    };
    // Keyed by the names from HostileScenes, so the expected words stand apart from the long scene
    // texts.
    const std::map<std::string, std::string> says = {
        {"parentheses.hlsl", "the compiler ran out of stack"},
        {"min-chain.hlsl", "the compiler ran out of stack"},
        {"long-sum.hlsl", "the compiler ran out of stack"},
        {"braces.hlsl", "the compiler ran out of stack"},
        {"sines.hlsl", "the compiler ran out of stack"},
        {"texcoord.hlsl", "parameter 'p' is no compute input"},
        {"position.hlsl", "parameter 'p' is no compute input"},
        {"vertex-id.hlsl", "parameter 'i' is no compute input"},
        {"image-copy.hlsl", "'w2' holds a copy of a resource"},
        {"macros.hlsl", "compiling it took more than 2 s of processor time"},
        {"unroll.hlsl", "[unroll] is not supported"},
        {"calls.hlsl", "with every function call written out, as drivers compile it; a scene may come to 65536"},
        {"spec-array.hlsl", "specialisation constants ([[vk::constant_id]]) are not supported"},
        {"spec-shared.hlsl", "specialisation constants ([[vk::constant_id]]) are not supported"},
        {"nested-ifs.hlsl", "compiling it took more than 2 s of processor time"},
        {"constant-array.hlsl", "its constants take 116 bytes"},  // eight floats 16 bytes apart
        {"buffer.hlsl", "'w' is a RWBuffer<float4>; the picture is written through one RWTexture2D<float4>"},
        {"texture-1d.hlsl", "'w' is a RWTexture1D<float4>"},
        {"texture-3d.hlsl", "'w' is a RWTexture3D<float4>"},
        {"texture-array.hlsl", "'w' is a RWTexture2DArray<float4>"},
        {"one-float.hlsl", "'w' is a RWTexture2D<float>;"},
        {"two-floats.hlsl", "'w' is a RWTexture2D<float2>;"},
        {"byte-order-mark.hlsl", "begins with a UTF-8 byte-order mark"},
        {"clip.hlsl", "P2: the compiled code is not valid for Vulkan: "},
    };
    // at() throws when a name has no entry, so a scene added to HostileScenes without its expected
    // reason fails the test instead of being checked against an empty text, which would be found
    // anywhere.
    for (const auto& [file, text] : HostileScenes(entry)) cases.push_back({file, text, says.at(file)});
    for (const Case& c : cases) {
        // An absolute path such as /dev/zero is used as it stands; the others are created in the
        // scratch folder just below.
        const std::string path = c.made == THERE ? c.file : dir.File(c.file);
        if (c.made == TEXT) WriteAll(path, c.text);
        if (c.made == FIFO) {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        if (c.made == FOLDER) {
            ASSERT_TRUE(std::filesystem::create_directory(path));
        }
        // Both programs must refuse the file. scene-still asks for P2, the scene most cases alter;
        // capture takes no scene name and picks by time, so it has to report the fault without
        // being pointed at it.
        const std::string commands[] = {
            kCapture + " --size 16x16 --constants 1,0,0 --scenes " + path + " -o " + dir.File("a.png"),
            std::string(SCENE_STILL_EXE) + " --scene P2 --constants 1,0,0 --size 16x16 --scenes " + path +
                " -o " + dir.File("a.png"),
        };
        for (const std::string& command : commands) {
            SCOPED_TRACE(command.substr(0, 300));
            // A FIFO with no writer must not hold the run: it ends within the timeout.
            const CommandResult run = RunCommand("timeout 60 " + command);
            // A crash would show as 128 plus the signal's number and a run cut off by timeout as
            // 124, so requiring 1 rules out both.
            EXPECT_EQ(run.exitCode, 1) << run.output;
            EXPECT_NE(run.output.find(path), std::string::npos) << "names the file: " << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
            if (c.oneLine) {
                // One line end in the whole output means one complete line. The compiler's own
                // error text is exempt, as it may take several.
                EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
            }
            // The folder gathers the scene files of earlier cases, so a fixed list will not do;
            // any other ending is an output or temporary file. The length test comes first because
            // size() - 5 would wrap round for a shorter name.
            for (const std::string& name : Names(dir.path))
                EXPECT_TRUE(name.size() > 5 && name.substr(name.size() - 5) == ".hlsl") << name << " left behind";
        }
    }
}

TEST(CaptureTool, AnEditedSongIsTheOneHeard) {
    // The built-in song with every pattern emptied: silence, and music values
    // that never move.
    ScratchDir dir;
    std::string song = ReadAll(std::string(SONG_CORPUS_DIR) + "/builtin.song");
    // Bytes 60 and 61 and the pattern data from byte 76 on are used next, so a shorter file must
    // end the test here.
    ASSERT_GT(song.size(), 76u);
    // The pattern count is stored low byte first: bytes 0x2C and 0x01 give 44 + 256 = 300. The
    // casts to uint8_t matter where char is signed, as a byte of 0x80 or more would otherwise turn
    // negative and spoil the sum.
    const uint32_t patterns = static_cast<uint8_t>(song[60]) | static_cast<uint8_t>(song[61]) << 8;
    // Each pattern takes PATTERN_ROWS bytes. They are overwritten in place, so the file's length
    // and everything around the patterns stay as they were.
    std::fill(song.begin() + 76, song.begin() + 76 + patterns * PATTERN_ROWS, '\0');
    WriteAll(dir.File("silent.song"), song);

    const std::string silent = " --song " + dir.File("silent.song");
    CommandResult run = Capture("--to 1 --size 16x16 -o " + dir.File("a.mkv") + silent);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<int32_t> sound = DecodeSound(dir.File("a.mkv"));
    ASSERT_EQ(sound.size(), 2u * 44100);
    // Every integer of both channels must be exactly 0, not merely quiet.
    EXPECT_EQ(std::count(sound.begin(), sound.end(), 0), static_cast<long>(sound.size()));
    // The same stretch without --song is the control: if it were silent as well, the check above
    // would prove nothing about the edited file.
    run = Capture("--to 1 --size 16x16 -o " + dir.File("b.mkv"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(DecodeSound(dir.File("b.mkv")), sound) << "the built-in song is heard without --song";

    run = Capture("--still 6.3 --size 16x16 -o " + dir.File("s.png") + silent);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The built-in song has e above 0 at 6.3 s, as the still test earlier shows, so zeros here
    // come from the edited song.
    EXPECT_NE(run.output.find(" e=0 ee=0 "), std::string::npos) << run.output;
}

TEST(CaptureTool, AFailedRunLeavesExistingFilesAsTheyWere) {
    // No Vulkan driver: the device is found missing after the output's name was
    // reserved, and the file already there must survive.
    const std::string noDevice = "VK_ICD_FILENAMES=/nonexistent.json VK_DRIVER_FILES=/nonexistent.json ";
    struct Case {
        const char* file;
        std::string args;
    };
    // Covers both video containers and both ways of asking for a still, each with a file already
    // under the output's name.
    const Case cases[] = {
        {"keep.mp4", "--size 16x16 --to 0.1"},
        {"keep.mkv", "--size 16x16 --to 0.1"},
        {"keep.png", "--size 16x16 --still 1"},
        {"keep.png", "--size 16x16 --constants 1,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir dir;
        const std::string keep = dir.File(c.file);
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the program starts.
        std::ofstream(keep) << "precious";
        // Variables written in front of a shell command hold for that command alone, so later
        // tests still find the driver.
        const CommandResult run = RunCommand(noDevice + kCapture + " -o " + keep + " " + c.args);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("graphics device"), std::string::npos) << run.output;
        EXPECT_EQ(ReadAll(keep), "precious");
        // Also shows that the name reserved for the new output was given back.
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{c.file});
    }
}

TEST(CaptureTool, AStopSignalKeepsAPlayablePartialFile) {
    struct Case {
        int signal;
        int exitCode;
    };
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        ScratchDir logDir;
        ScratchDir dir;
        const std::string keep = dir.File("demo.mp4");
        std::ofstream(keep) << "precious";
        // The whole demo at a tiny size: far too long to end by itself.
        const Background capture("-o " + keep + " --size 32x16", logDir.File("log"));
        ASSERT_TRUE(capture.WaitFor("rendering on")) << ReadAll(capture.log);
        // Two seconds of rendering, so that there are finished frames to keep when the stop
        // arrives.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_EQ(capture.Stop(c.signal), c.exitCode) << ReadAll(capture.log);

        const std::string log = ReadAll(capture.log);
        EXPECT_EQ(ReadAll(keep), "precious") << "the final name is only for a whole capture";
        EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"demo.mp4", "demo.partial.mp4"}));
        long long frames = -1;
        // The message is looked up by the partial file's name and the number is read from the same
        // place. `frames` starts at -1, so a number that cannot be read fails the check that
        // follows.
        const size_t at = log.find("demo.partial.mp4 holds the first ");
        ASSERT_NE(at, std::string::npos) << log;
        std::sscanf(log.c_str() + at, "demo.partial.mp4 holds the first %lld frames", &frames);
        EXPECT_GT(frames, 0);
        const std::string partial = dir.File("demo.partial.mp4");
        // The count the program reports must equal what ffprobe can really decode, which also
        // shows that the interrupted file was closed properly.
        EXPECT_EQ(ProbeValue(partial, "v:0", "stream=nb_read_frames", true), std::to_string(frames));
        EXPECT_EQ(ProbeValue(partial, "a:0", "stream=codec_name"), "aac");
    }
}

TEST(CaptureTool, AStopWhileTheSoundtrackRendersWritesNothing) {
    // A still late in the song waits for the soundtrack first; a stop then ends
    // the run without rendering the frame.
    ScratchDir logDir;
    ScratchDir dir;
    const std::string keep = dir.File("keep.png");
    std::ofstream(keep) << "precious";
    const Background capture("--still 175 --size 16x16 -o " + keep, logDir.File("log"));
    // The signal has to arrive while the sound is being made, so the test waits for that message
    // and not for the one about the frame.
    ASSERT_TRUE(capture.WaitFor("rendering the soundtrack")) << ReadAll(capture.log);
    EXPECT_EQ(capture.Stop(SIGINT), 130) << ReadAll(capture.log);
    const std::string log = ReadAll(capture.log);
    // A still that is rendered prints its constants, so their absence shows that the stop came
    // before the frame.
    EXPECT_EQ(log.find("frame constants"), std::string::npos) << "no frame rendered:\n" << log;
    EXPECT_NE(log.find("while the soundtrack was at"), std::string::npos) << "stopped at once:\n" << log;
    EXPECT_NE(log.find("no file written"), std::string::npos) << log;
    EXPECT_EQ(ReadAll(keep), "precious");
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"keep.png"});
}

// A crash of the tool itself removes the file it was writing under its temporary name.
TEST(CaptureTool, ACrashLeavesNoUnfinishedFile) {
    // Both signals are sent from outside, but the program gets them just as it would from a bad
    // memory access or a call of abort.
    for (const int signal : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(signal));
        ScratchDir logDir, dir;
        const Background capture("-o " + dir.File("demo.mkv") + " --size 16x16", logDir.File("log"));
        ASSERT_TRUE(capture.WaitFor("rendering on")) << ReadAll(capture.log);
        // Fatal, because without a file in the folder the final check for an empty one would prove
        // nothing.
        ASSERT_EQ(Names(dir.path).size(), 1u) << "the file being written";
        // -1 means the process died of a signal rather than exiting: after clearing up, the
        // program must still let the signal end it, so that whoever started it sees a crash.
        EXPECT_EQ(capture.Stop(signal), -1) << "ended by the signal: " << ReadAll(capture.log);
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{});
    }
}

// True while a scene trial child of process `parent` runs (scene_trial.h: its
// arguments are "--scene-trial" and the parent's process id).
bool TrialChildRuns(pid_t parent) {
    // /proc separates arguments by zero bytes, which are matched here too. The closing one keeps
    // parent 123 from matching 1234. A child that has ended but is not yet reaped has an empty
    // command line and so does not count as running.
    const std::string wanted = std::string("--scene-trial") + '\0' + std::to_string(parent) + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string cmdline = ReadAll(entry.path().string() + "/cmdline");
        if (cmdline.find(wanted) != std::string::npos) return true;
    }
    return false;
}

// The first stop ends a run whose scenes are compiling (there is no frame to
// finish) at once, with nothing written and the trial child gone too.
TEST(CaptureTool, AStopWhileTheScenesCompileEndsTheRunAtOnce) {
    ScratchDir logDir, dir;
    const std::string keep = dir.File("keep.png"), scenes = dir.File("slow.hlsl");
    std::ofstream(keep) << "precious";
    WriteAll(scenes, SlowScenes());
    // The driver's cache of compiled shaders would make any compile after the first quick.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    // The program takes its copy of the environment here, so the variable can be removed straight
    // afterwards and does not slow the tests that follow.
    const Background capture("--constants 1,0,0 --size 16x16 --scenes " + scenes + " -o " + keep, logDir.File("log"));
    unsetenv("MESA_SHADER_CACHE_DISABLE");
    // Waits up to 20 s, polling /proc, as the log gives no sign that the child has started.
    for (int i = 0; i < 1000 && !TrialChildRuns(capture.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(TrialChildRuns(capture.pid)) << ReadAll(capture.log);
    // Lets the child get past its start and into the compile, which the stop is meant to
    // interrupt.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(capture.Stop(SIGTERM), 143) << ReadAll(capture.log);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_LT(seconds, 3.0) << "the stop waited for the compile";
    // The whole log is compared, so a further message, such as one about the killed child, fails
    // as well.
    EXPECT_EQ(ReadAll(capture.log), "capture: stopped by SIGTERM; no file written\n");
    EXPECT_EQ(ReadAll(keep), "precious");
    EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"keep.png", "slow.hlsl"}));
    // The child belongs to the tool, not to the test, so it cannot be waited for and is polled for
    // up to 2 s. The search still works after the tool has gone, because the parent's id stands in
    // the child's arguments.
    for (int i = 0; i < 100 && TrialChildRuns(capture.pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(TrialChildRuns(capture.pid)) << "the trial child outlived the tool";
}

// Seconds from now until `run` ends after `signal`, and its exit status.
std::pair<double, int> TimeStop(const Background& run, int signal) {
    // The steady clock is not moved by changes of the system time. Stop polls every 20 ms, so the
    // result can be late by about that much, little against the 3 s allowed.
    const auto start = std::chrono::steady_clock::now();
    const int status = run.Stop(signal);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), status};
}

// The first stop ends a run within 3 s whatever it is doing: the frame being
// rendered is abandoned, not waited for. The frames finished before it are
// kept, playable, as the partial file; a stop during the first frame leaves
// nothing. (The frames that are slow here take tens of seconds.)
TEST(CaptureTool, AStopInTheMiddleOfAFrameEndsTheRunAtOnce) {
    struct Case {
        const char* what;
        const char* args;  // besides -o; SLOW is the scene file whose frames from 0.1 s on are slow
        const char* output;
        int signal;
        int exitCode;
        const char* partial;  // the file kept, holding frames 0 to 2; null: nothing is written
    };
    const Case cases[] = {
        {"frames 0 to 2 done, frame 3 slow", "--size 64x64 --scenes SLOW", "demo.mp4", SIGTERM, 143,
         "demo.partial.mp4"},
        {"the same, lossless, by Ctrl-C", "--size 64x64 --scenes SLOW", "demo.mkv", SIGINT, 130,
         "demo.partial.mkv"},
        {"the first frame slow", "--size 64x64 --scenes SLOW --from 1", "demo.mkv", SIGTERM, 143, nullptr},
        {"the built-in scenes' first frame at a large size", "--size 1920x1080", "demo.mp4", SIGTERM, 143,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir logDir, dir;
        // The scene file lies with the log, so that the output folder's listing holds nothing but
        // outputs.
        const std::string keep = dir.File(c.output), scenes = logDir.File("slow.hlsl");
        std::ofstream(keep) << "precious";
        // 0.15 falls between those two scene times, so the first three frames are quick. A capture
        // from 1 s on is past the threshold from its first frame.
        WriteAll(scenes, ScenesSlowFrom(0.15));  // frame 3's scene time is 0.2, frame 2's 0.133
        std::string args = c.args;
        // The scene file's path is known only now, so the table holds a placeholder. Cases without
        // it run the built-in scenes.
        if (args.find("SLOW") != std::string::npos) args.replace(args.find("SLOW"), 4, scenes);
        const Background capture("-o " + keep + " " + args, logDir.File("log"));
        ASSERT_TRUE(capture.WaitFor("rendering on")) << ReadAll(capture.log);
        // Long enough for the quick frames to be finished and for the slow one to be under way.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto [seconds, status] = TimeStop(capture, c.signal);
        const std::string log = ReadAll(capture.log);
        EXPECT_EQ(status, c.exitCode) << log;
        EXPECT_LT(seconds, 3.0) << "the stop waited for the frame:\n" << log;
        EXPECT_EQ(ReadAll(keep), "precious");
        if (c.partial == nullptr) {
            EXPECT_EQ(Names(dir.path), std::vector<std::string>{c.output});
            // The reason names the signal, so a stop by Ctrl-C and one by SIGTERM can be told
            // apart in the log.
            EXPECT_NE(log.find(std::string("capture: ") + (c.signal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM") +
                               "; no file written\n"),
                      std::string::npos)
                << log;
            // With no partial file there is nothing to probe, so the remaining checks are skipped.
            continue;
        }
        EXPECT_EQ(Names(dir.path), (std::vector<std::string>{c.output, c.partial}));
        // Three frames at 30 fps last 0.100 s; the slow fourth one must not be counted.
        EXPECT_NE(log.find(std::string(c.partial) + " holds the first 3 frames (0.100 s) and plays"), std::string::npos)
            << log;
        EXPECT_EQ(ProbeValue(dir.File(c.partial), "v:0", "stream=nb_read_frames", true), "3");
        EXPECT_NEAR(ProbeNumber(dir.File(c.partial), "", "format=duration"), 0.1, 0.03);
    }
}

// A still, of capture or scene-still, is abandoned as well: nothing is written.
TEST(CaptureTool, AStopInTheMiddleOfAStillEndsTheRunAtOnce) {
    ScratchDir logDir, dir;
    const std::string keep = dir.File("keep.png"), scenes = logDir.File("slow.hlsl");
    std::ofstream(keep) << "precious";
    WriteAll(scenes, ScenesSlowFrom(0.15));
    const std::string common = " --size 64x64 --scenes " + scenes + " -o " + keep;
    // Shared by both programs; `said` is the line each must end with, which differs in the
    // program's name. The pause puts the signal inside the drawing of the frame.
    const auto stopTheFrame = [&](const Background& still, const std::string& said) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto [seconds, status] = TimeStop(still, SIGTERM);
        const std::string log = ReadAll(still.log);
        EXPECT_EQ(status, 143) << log;
        EXPECT_LT(seconds, 3.0) << "the stop waited for the frame";
        // Takes the last line: the search for a line end starts before the final one, so "a\nb\n"
        // gives "b\n". With a single line rfind returns npos, and adding 1 gives 0, the whole log.
        EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), said) << log;
        EXPECT_EQ(ReadAll(keep), "precious");
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{"keep.png"});
    };
    {
        // 1 s at 30 fps is frame 30, well past the scene time from which drawing is slow.
        const Background still("--still 1" + common, logDir.File("capture.log"));
        ASSERT_TRUE(still.WaitFor("capture: rendering frame 30")) << ReadAll(still.log);
        stopTheFrame(still, "capture: stopped by SIGTERM; no file written\n");
    }
    {
        const Background still("--scene P2 --constants 1,0,0" + common, logDir.File("scene-still.log"),
                               SCENE_STILL_EXE);
        // Its scenes are tried in a child first, quickly; then the frame is drawn.
        for (int i = 0; i < 1000 && !TrialChildRuns(still.pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The first loop waits for the child to appear and this one for it to go. Without the
        // first, the time before the child starts would look like the time after it has ended, and
        // the signal would come too early.
        for (int i = 0; i < 3000 && TrialChildRuns(still.pid); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(TrialChildRuns(still.pid)) << ReadAll(still.log);
        stopTheFrame(still, "scene-still: stopped by SIGTERM; no file written\n");
    }
}

}  // namespace
