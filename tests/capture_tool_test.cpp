// The capture program itself, run on whatever graphics device there is (the CPU
// driver here), at tiny sizes and short stretches to stay fast.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/capture_test_util.h"

extern char** environ;

namespace {

const std::string kCapture = CAPTURE_EXE;

CommandResult Capture(const std::string& args) { return RunCommand(kCapture + " " + args); }

size_t FrameBytes(int width, int height) { return static_cast<size_t>(width) * height * 3; }

std::vector<uint8_t> FrameOf(const std::vector<uint8_t>& frames, size_t index, size_t bytes) {
    if ((index + 1) * bytes > frames.size()) return {};
    return std::vector<uint8_t>(frames.begin() + index * bytes, frames.begin() + (index + 1) * bytes);
}

TEST(CaptureTool, TwoSecondMp4HasOneH264AndOneAacStreamOfTheRightLength) {
    ScratchDir dir;
    const std::string path = dir.File("two.mp4");
    const CommandResult run = Capture("-o " + path + " --size 160x96 --to 2");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    EXPECT_EQ(ProbeValue(path, "", "stream=codec_type,codec_name"), "h264\nvideo\naac\naudio");
    EXPECT_EQ(ProbeValue(path, "v:0", "stream=width,height"), "160\n96");
    EXPECT_EQ(ProbeValue(path, "v:0", "stream=nb_read_frames", true), "60");
    EXPECT_EQ(ProbeValue(path, "v:0", "stream=avg_frame_rate"), "30/1");
    EXPECT_NEAR(ProbeNumber(path, "", "format=duration"), 2.0, 0.03);
    EXPECT_NEAR(ProbeNumber(path, "a:0", "stream=duration"), 2.0, 0.03);
    EXPECT_EQ(ProbeValue(path, "a:0", "stream=sample_rate,channels"), "44100\n2");
}

TEST(CaptureTool, StillIsTheMatchingFrameOfALosslessCapture) {
    // 40x24 is not made of whole tiles: both paths pad and crop.
    ScratchDir dir;
    const std::string video = dir.File("l.mkv");
    const CommandResult run = Capture("-o " + video + " --size 40x24 --fps 10 --from 6.2 --to 6.5");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("rendering 48x32"), std::string::npos) << run.output;
    const std::vector<uint8_t> frames = DecodeRgb(video);
    ASSERT_EQ(frames.size(), 3 * FrameBytes(40, 24));

    const std::string still = dir.File("s.png");
    const CommandResult shot = Capture("--still 6.3 --fps 10 -o " + still + " --size 40x24");
    ASSERT_EQ(shot.exitCode, 0) << shot.output;
    EXPECT_NE(shot.output.find("frame 63 of a 10 fps capture"), std::string::npos) << shot.output;
    const std::vector<uint8_t> stillRgb = DecodeRgb(still);
    EXPECT_EQ(stillRgb, FrameOf(frames, 1, FrameBytes(40, 24)));
    EXPECT_NE(stillRgb, FrameOf(frames, 0, FrameBytes(40, 24)));  // the frames do differ

    // The printed constants, given back, make the same picture.
    const size_t at = shot.output.find("frame constants: t=");
    ASSERT_NE(at, std::string::npos) << shot.output;
    float t = 0, x = 0, y = 0, e = 0, ee = 0;
    ASSERT_EQ(std::sscanf(shot.output.c_str() + at, "frame constants: t=%g x=%g y=%g e=%g ee=%g",
                          &t, &x, &y, &e, &ee),
              5);
    EXPECT_EQ(x, 40.0f);
    EXPECT_EQ(y, 24.0f);
    EXPECT_GT(e, 0.0f);  // the music phase has moved by 6.3 s
    char constants[128];
    std::snprintf(constants, sizeof constants, "%.9g,%.9g,%.9g", t, e, ee);
    const std::string again = dir.File("c.png");
    const CommandResult given =
        Capture(std::string("--constants ") + constants + " -o " + again + " --size 40x24");
    ASSERT_EQ(given.exitCode, 0) << given.output;
    EXPECT_EQ(DecodeRgb(again), stillRgb);
}

TEST(CaptureTool, FromToGiveExactlyTheFramesAndSoundOfTheWholeCapture) {
    ScratchDir dir;
    const std::string whole = dir.File("whole.mkv");
    const std::string part = dir.File("part.mkv");
    // 4 fps: frames 0..19 in the whole; 2.1 s to 3.6 s is frames 9..14.
    CommandResult run = Capture("-o " + whole + " --size 32x16 --fps 4 --to 5");
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = Capture("-o " + part + " --size 32x16 --fps 4 --from 2.1 --to 3.6");
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const size_t bytes = FrameBytes(32, 16);
    const std::vector<uint8_t> wholeRgb = DecodeRgb(whole);
    const std::vector<uint8_t> partRgb = DecodeRgb(part);
    ASSERT_EQ(wholeRgb.size(), 20 * bytes);
    ASSERT_EQ(partRgb.size(), 6 * bytes);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(FrameOf(partRgb, i, bytes), FrameOf(wholeRgb, 9 + i, bytes)) << "frame " << 9 + i;
    }

    // Sound: samples round(9 * 44100 / 4) to round(15 * 44100 / 4) of the whole.
    const std::vector<int32_t> wholeSound = DecodeSound(whole);
    const std::vector<int32_t> partSound = DecodeSound(part);
    ASSERT_EQ(wholeSound.size(), 2u * 220500);  // 5 s
    ASSERT_EQ(partSound.size(), 2u * (165375 - 99225));
    EXPECT_TRUE(std::equal(partSound.begin(), partSound.end(), wholeSound.begin() + 2 * 99225));
}

TEST(CaptureTool, BadArgumentsFailCleanly) {
    ScratchDir dir;
    const std::string out = dir.File("x.mp4");
    struct Case {
        std::string args;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"", 2, "no output file"},
        {"-o " + out + " --frobnicate", 2, "unknown option '--frobnicate'"},
        {"-o " + out + " --size 100", 2, "WIDTHxHEIGHT"},
        {"-o " + out + " --size 8x8", 2, "from 16 to 8192"},
        {"-o " + out + " --size 161x97", 2, "even width and height"},
        {"-o " + out + " --fps -3", 2, "--fps"},
        {"-o " + out + " --from 200", 2, "past the song's end"},
        {"-o " + dir.File("x.webm"), 2, "must end in .mp4"},
        {"-o /nonexistent-dir/x.mp4 --size 16x16", 1, "cannot write '/nonexistent-dir/x.mp4'"},
        {"--still 1 -o /nonexistent-dir/x.png", 1, "cannot write '/nonexistent-dir/x.png'"},
        {"--still 999 -o " + dir.File("x.png"), 2, "past the song's end"},
    };
    for (const Case& c : cases) {
        const CommandResult run = Capture(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << c.args << "\n" << run.output;
        EXPECT_NE(run.output.find("capture: "), std::string::npos) << c.args;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "a failed run left a file behind";

    const CommandResult help = Capture("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("usage:"), std::string::npos);
}

TEST(CaptureTool, CtrlCFinishesAPlayableFile) {
    ScratchDir dir;
    const std::string video = dir.File("stopped.mp4");
    const std::string log = dir.File("log.txt");
    // The whole demo at a tiny size: far too long to end by itself.
    const std::string command = "exec " + kCapture + " -o " + video + " --size 32x16 > " + log + " 2>&1";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);

    // Wait until frames are being made, then interrupt.
    bool rendering = false;
    for (int i = 0; i < 600 && !rendering; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        rendering = text.str().find("rendering on") != std::string::npos;
    }
    ASSERT_TRUE(rendering) << "capture did not start rendering";
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    ASSERT_TRUE(WIFEXITED(status)) << text.str();
    EXPECT_EQ(WEXITSTATUS(status), 130) << text.str();
    long long frames = -1;
    const size_t at = text.str().find("holds the first ");
    ASSERT_NE(at, std::string::npos) << text.str();
    std::sscanf(text.str().c_str() + at, "holds the first %lld frames", &frames);
    EXPECT_GT(frames, 0);
    EXPECT_EQ(ProbeValue(video, "v:0", "stream=nb_read_frames", true), std::to_string(frames));
    EXPECT_EQ(ProbeValue(video, "a:0", "stream=codec_name"), "aac");
}

}  // namespace
