// The capture tool's parts that need neither the song nor a graphics device:
// command line, frame timing, progress text, and the encoding path end to end
// with a test pattern in place of the scenes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "synth/synth.h"
#include "tests/capture_test_util.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/capture_run.h"
#include "tools/capture/frame_timeline.h"
#include "tools/capture/media_writer.h"
#include "tools/capture/png_writer.h"
#include "tools/capture/progress.h"

namespace {

bool Parse(std::vector<const char*> args, CaptureOptions& options, std::string& error) {
    args.insert(args.begin(), "capture");
    return ParseCaptureOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// ---- command line ---------------------------------------------------------------

TEST(CaptureOptions, DefaultsAndEveryOption) {
    CaptureOptions o;
    std::string error;
    ASSERT_TRUE(Parse({"-o", "demo.mp4"}, o, error)) << error;
    EXPECT_EQ(o.mode, CaptureMode::Video);
    EXPECT_EQ(o.videoKind, VideoKind::H264Aac);
    EXPECT_EQ(o.width, 640);
    EXPECT_EQ(o.height, 360);
    EXPECT_EQ(o.fps, 30);
    EXPECT_FALSE(o.hasFrom);
    EXPECT_FALSE(o.hasTo);

    ASSERT_TRUE(Parse({"--size", "160x96", "--fps", "12", "--from", "1.5", "--to", "4", "-o",
                       "a.MKV"},
                      o, error))
        << error;
    EXPECT_EQ(o.videoKind, VideoKind::Lossless);
    EXPECT_EQ(o.width, 160);
    EXPECT_EQ(o.height, 96);
    EXPECT_EQ(o.fps, 12);
    EXPECT_TRUE(o.hasFrom && o.hasTo);
    EXPECT_DOUBLE_EQ(o.fromSeconds, 1.5);
    EXPECT_DOUBLE_EQ(o.toSeconds, 4.0);

    ASSERT_TRUE(Parse({"--still", "61.25", "-o", "f.png", "--fps", "60"}, o, error)) << error;
    EXPECT_EQ(o.mode, CaptureMode::Still);
    EXPECT_FALSE(o.hasConstants);
    EXPECT_DOUBLE_EQ(o.stillSeconds, 61.25);
    EXPECT_EQ(o.fps, 60);

    ASSERT_TRUE(Parse({"--constants", "123.5,0.25,1", "-o", "f.png", "--size", "161x97"}, o,
                      error))
        << error;
    EXPECT_EQ(o.mode, CaptureMode::Still);
    EXPECT_TRUE(o.hasConstants);
    EXPECT_EQ(o.sceneTime, 123.5f);
    EXPECT_EQ(o.musicPhase, 0.25f);
    EXPECT_EQ(o.flash, 1.0f);

    ASSERT_TRUE(Parse({"--size", "16x16", "--help"}, o, error));
    EXPECT_EQ(o.mode, CaptureMode::Help);
}

TEST(CaptureOptions, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    const Case cases[] = {
        {{}, "no output file"},
        {{"-o"}, "-o needs a value"},
        {{"-o", "a.mp4", "--bogus"}, "unknown option '--bogus'"},
        {{"-o", "a.mp4", "extra"}, "unexpected argument 'extra'"},
        {{"-o", "a.avi"}, "must end in .mp4"},
        {{"-o", "a.mp4", "--size", "640"}, "WIDTHxHEIGHT"},
        {{"-o", "a.mp4", "--size", "640x"}, "WIDTHxHEIGHT"},
        {{"-o", "a.mp4", "--size", "x360"}, "WIDTHxHEIGHT"},
        {{"-o", "a.mp4", "--size", "64.5x32"}, "WIDTHxHEIGHT"},
        {{"-o", "a.mp4", "--size", "0x360"}, "from 16 to 8192"},
        {{"-o", "a.mp4", "--size", "-640x360"}, "from 16 to 8192"},
        {{"-o", "a.mp4", "--size", "640x8200"}, "from 16 to 8192"},
        {{"-o", "a.mp4", "--size", "99999999999x16"}, "from 16 to 8192"},
        {{"-o", "a.mp4", "--size", "161x96"}, "even width and height"},
        {{"-o", "a.mp4", "--fps", "0"}, "--fps"},
        {{"-o", "a.mp4", "--fps", "29.97"}, "--fps"},
        {{"-o", "a.mp4", "--fps", "241"}, "--fps"},
        {{"-o", "a.mp4", "--from", "-1"}, "--from"},
        {{"-o", "a.mp4", "--from", "nan"}, "--from"},
        {{"-o", "a.mp4", "--to", "1s"}, "--to"},
        {{"-o", "a.mp4", "--from", "5", "--to", "5"}, "--from must come before --to"},
        {{"-o", "a.mp4", "--still", "3"}, "must end in .png"},
        {{"-o", "a.png", "--still", "3", "--to", "4"}, "a still takes --still"},
        {{"-o", "a.png", "--still", "3", "--constants", "1,2,3"}, "only one of them"},
        {{"-o", "a.png", "--constants", "1,2"}, "three numbers"},
        {{"-o", "a.png", "--constants", "1,2,3,4"}, "three numbers"},
        {{"-o", "a.png", "--constants", "1,,3"}, "three numbers"},
        {{"-o", "a.png", "--constants", "-1,0,0"}, "must not be negative"},
        {{"-o", "a.png", "--constants", "1,0,0", "--fps", "10"}, "--fps has no effect"},
    };
    for (const Case& c : cases) {
        CaptureOptions o;
        std::string error;
        std::string line;
        for (const char* a : c.args) line += std::string(a) + " ";
        EXPECT_FALSE(Parse(c.args, o, error)) << line;
        EXPECT_NE(error.find(c.says), std::string::npos) << line << "-> " << error;
    }
}

// ---- frame timing ---------------------------------------------------------------

TEST(FrameTimeline, PositionsAreRoundedFrameTimes) {
    struct Case {
        int64_t frame;
        int fps;
        uint32_t position;
    };
    const Case cases[] = {
        {0, 30, 0},        {1, 30, 1470},          {5399, 30, 7936530},
        {1, 60, 735},      {1, 7, 6300},           {1, 240, 184},  // 183.75 rounds up
        {1, 8, 5513},      // 5512.5: halves round up
        {3, 24, 5513},     // 5512.5 again
        {900, 30, 1323000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FramePosition(c.frame, c.fps), c.position) << c.frame << " at " << c.fps;
    }
    // A whole capture: every frame inside the song, the next one past it.
    for (int fps : {1, 7, 24, 30, 60, 240}) {
        const int64_t n = SongFrameCount(fps);
        EXPECT_LT(FramePosition(n - 1, fps), SONG_SAMPLES) << fps;
        EXPECT_GE(FramePosition(n, fps), SONG_SAMPLES) << fps;
    }
    EXPECT_EQ(SongFrameCount(30), 5400);
}

TEST(FrameTimeline, DecimalTimesLandOnTheFrameTheyName) {
    EXPECT_EQ(FrameAtOrAfter(0.0, 30), 0);
    EXPECT_EQ(FrameAtOrAfter(0.1, 30), 3);  // 0.1 * 30 is 3.0000000000000004 in binary
    EXPECT_EQ(FrameAtOrAfter(0.7, 10), 7);
    EXPECT_EQ(FrameAtOrAfter(60.0, 30), 1800);
    EXPECT_EQ(FrameAtOrAfter(0.01, 30), 1);  // between frames 0 and 1: the next one
    EXPECT_EQ(FrameAtOrAfter(1e300, 30), FrameAtOrAfter(1e20, 30));  // no overflow
}

TEST(FrameTimeline, StretchesJoinWithoutGapOrOverlap) {
    // Cut points that are not frame times at this rate, and the song's end.
    const double cuts[] = {0.0, 0.33, 1.0, 59.99, 120.0, 1000.0};
    const int fps = 24;
    int64_t frame = 0;
    uint32_t sample = 0;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        FrameStretch s{};
        std::string error;
        ASSERT_TRUE(PlanStretch(i > 0, cuts[i], true, cuts[i + 1], fps, s, error)) << error;
        EXPECT_EQ(s.first, frame);
        EXPECT_EQ(s.firstSample, sample);
        EXPECT_EQ(s.firstSample, FramePosition(s.first, fps));
        frame = s.end;
        sample = s.endSample;
    }
    EXPECT_EQ(frame, SongFrameCount(fps));
    EXPECT_EQ(sample, SONG_SAMPLES);

    FrameStretch s{};
    std::string error;
    EXPECT_FALSE(PlanStretch(true, 180.0, false, 0.0, 30, s, error));
    EXPECT_NE(error.find("past the song's end"), std::string::npos) << error;
    EXPECT_FALSE(PlanStretch(true, 1.01, true, 1.02, 30, s, error));  // no frame time between
    EXPECT_NE(error.find("holds no frame"), std::string::npos) << error;
}

// ---- progress -------------------------------------------------------------------

TEST(Progress, ShowsFramesRateAndTimeLeft) {
    EXPECT_EQ(FormatProgress(0, 5400, 0.0, 0), "0/5400 frames");
    EXPECT_EQ(FormatProgress(120, 5400, 60.0, 0), "120/5400 frames  2.00 fps  44:00 left");
    EXPECT_EQ(FormatProgress(10, 5400, 25.0, 0), "10/5400 frames  2.50 s/frame  3:44:35 left");
    EXPECT_EQ(FormatProgress(50, 100, 10.0, 10), "[#####.....] 50/100 frames  5.00 fps  0:10 left");
    EXPECT_EQ(FormatProgress(100, 100, 10.0, 4), "[####] 100/100 frames  10.00 fps  0:00 left");
    EXPECT_EQ(FormatDuration(59.6), "1:00");
    EXPECT_EQ(FormatDuration(3600.0), "1:00:00");
}

// ---- encoding, with a test pattern in place of the scenes -----------------------

constexpr int kWidth = 48;
constexpr int kHeight = 32;
constexpr int kFps = 10;

uint8_t PatternValue(int64_t frame, int x, int y, int channel) {
    return static_cast<uint8_t>(x * 5 + y * 11 + frame * 37 + channel * 80);
}

struct PatternSources {
    std::vector<float> sound;  // the first second of a made-up song
    std::atomic<bool> stop{false};
    int64_t stopAfter = -1;
    CaptureSources sources;

    PatternSources() : sound(2 * 44100 * 4) {
        for (size_t i = 0; i < sound.size(); ++i) {
            sound[i] = static_cast<float>(0.9 * std::sin(0.001 * static_cast<double>(i * i % 100003)));
        }
        sources.renderFrame = [this](int64_t frame, uint8_t* rgb, std::string&) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 3; ++c) *rgb++ = PatternValue(frame, x, y, c);
            if (frame == stopAfter) stop = true;
            return true;
        };
        sources.sound = [this](uint32_t begin, uint32_t) { return sound.data() + 2 * begin; };
    }
};

bool CaptureToFile(const std::string& path, VideoKind kind, PatternSources& pattern,
                   const FrameStretch& stretch, CaptureResult& result, std::string& error) {
    MediaWriter* writer = media_writer_open({path, kind, kWidth, kHeight, kFps}, error);
    if (writer == nullptr) return false;
    return RunCapture(writer, stretch, kWidth, kHeight, kFps, pattern.sources, pattern.stop, false,
                      result, error);
}

TEST(CaptureEncoding, LosslessFileKeepsEveryPixelAndSample) {
    ScratchDir dir;
    PatternSources pattern;
    const FrameStretch stretch = StretchOfFrames(3, 15, kFps);  // 0.3 s to 1.5 s
    CaptureResult result{};
    std::string error;
    ASSERT_TRUE(CaptureToFile(dir.File("a.mkv"), VideoKind::Lossless, pattern, stretch, result,
                              error))
        << error;
    EXPECT_EQ(result.framesWritten, 12);
    EXPECT_FALSE(result.interrupted);

    const std::vector<uint8_t> rgb = DecodeRgb(dir.File("a.mkv"));
    ASSERT_EQ(rgb.size(), size_t{12} * kWidth * kHeight * 3);
    size_t wrong = 0, i = 0;
    for (int64_t k = 3; k < 15; ++k)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) wrong += rgb[i++] != PatternValue(k, x, y, c);
    EXPECT_EQ(wrong, 0u);

    // The sound of exactly those frames, at 24 bits.
    const std::vector<int32_t> sound = DecodeSound(dir.File("a.mkv"));
    ASSERT_EQ(sound.size(), 2u * (FramePosition(15, kFps) - FramePosition(3, kFps)));
    size_t off = 0;
    for (size_t j = 0; j < sound.size(); ++j) {
        const double expected = pattern.sound[2 * FramePosition(3, kFps) + j] * 8388607.0;
        off += std::fabs(sound[j] / 256.0 - expected) > 0.5;
    }
    EXPECT_EQ(off, 0u);
}

TEST(CaptureEncoding, StopFinishesAPlayableFileOfTheFramesDone) {
    for (VideoKind kind : {VideoKind::H264Aac, VideoKind::Lossless}) {
        ScratchDir dir;
        const std::string path = dir.File(kind == VideoKind::Lossless ? "s.mkv" : "s.mp4");
        PatternSources pattern;
        pattern.stopAfter = 4;  // asked to stop while frame 4 renders
        CaptureResult result{};
        std::string error;
        ASSERT_TRUE(CaptureToFile(path, kind, pattern, StretchOfFrames(0, 30, kFps), result, error))
            << error;
        EXPECT_TRUE(result.interrupted);
        EXPECT_EQ(result.framesWritten, 5);
        EXPECT_EQ(ProbeValue(path, "v:0", "stream=nb_read_frames", true), "5") << path;
        // Audio runs as long as the frames: 0.5 s, give or take an AAC frame.
        const double audioSeconds =
            ProbeNumber(path, "a:0", "stream=duration");
        const double formatSeconds = ProbeNumber(path, "", "format=duration");
        EXPECT_NEAR(formatSeconds, 0.5, 0.03) << path;
        if (kind == VideoKind::Lossless) {
            EXPECT_EQ(DecodeSound(path).size(), 2u * FramePosition(5, kFps));
        } else {
            EXPECT_NEAR(audioSeconds, 0.5, 0.03) << path;
        }
    }
}

TEST(CaptureEncoding, UnwritablePathFailsBeforeAnyFrame) {
    for (VideoKind kind : {VideoKind::H264Aac, VideoKind::Lossless}) {
        std::string error;
        MediaWriter* writer =
            media_writer_open({"/nonexistent-dir/x.mp4", kind, kWidth, kHeight, kFps}, error);
        EXPECT_EQ(writer, nullptr);
        EXPECT_NE(error.find("cannot write '/nonexistent-dir/x.mp4'"), std::string::npos) << error;
    }
    std::vector<uint8_t> rgb(16 * 16 * 3);
    std::string error;
    EXPECT_FALSE(WritePng("/nonexistent-dir/x.png", rgb.data(), 16, 16, error));
    EXPECT_NE(error.find("cannot write '/nonexistent-dir/x.png'"), std::string::npos) << error;
}

TEST(CaptureEncoding, PngHoldsTheExactPixels) {
    ScratchDir dir;
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 97);
    std::string error;
    ASSERT_TRUE(WritePng(dir.File("p.png"), rgb.data(), kWidth, kHeight, error)) << error;
    EXPECT_EQ(ProbeValue(dir.File("p.png"), "v:0", "stream=width,height"), "48\n32");
    EXPECT_EQ(DecodeRgb(dir.File("p.png")), rgb);
}

}  // namespace
