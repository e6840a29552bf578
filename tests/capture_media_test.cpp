// The capture tool's parts that need neither the song nor a graphics device:
// command line, frame timing, the capture loop's progress, and the encoding
// path end to end with a test pattern in place of the scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "base/scene_values.h"
#include "synth/synth.h"
#include "tests/capture_test_util.h"
#include "tools/capture/capture_options.h"
#include "tools/capture/capture_run.h"
#include "tools/capture/demo_clock.h"
#include "tools/capture/frame_timeline.h"
#include "tools/capture/lossless_samples.h"
#include "tools/capture/media_writer.h"
#include "tools/scenes/png_file.h"

namespace {

// Checks the capture tool mostly through tables of cases, each run with fresh outputs so that
// nothing carries over from the case before. Parse puts a program name in front of the arguments,
// as main would receive them. For the encoding tests, PatternSources supplies computed pictures
// and sound, CaptureToFile runs them through a real writer into a scratch directory, and the file
// is read back with FFmpeg's tools and compared with the same formula. A test stops a capture by
// naming the frame during which the pattern raises its stop flag.
bool Parse(std::vector<const char*> args, CaptureOptions& options, std::string& error) {
    args.insert(args.begin(), "capture");
    return ParseCaptureOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// ---- command line ---------------------------------------------------------------

TEST(CaptureOptions, BothOptionFormsAndAnyOrderMeanTheSame) {
    // The spellings cover a separate value, a value after '=', and one joined to the short option,
    // as well as a capital X in the size. Two rows give --to before --from, so the two can only be
    // compared once the whole line is read.
    const std::vector<std::vector<const char*>> spellings = {
        {"-o", "a.mkv", "--size", "160x97", "--fps", "12", "--from", "1.5", "--to", "4"},
        {"--to=4", "--from=1.5", "--fps=12", "--size=160X97", "--output=a.mkv"},
        {"-oa.mkv", "--fps", "12", "--to", "4", "--size", "160x97", "--from", "1.5"},
    };
    CaptureOptions first;
    std::string error;
    ASSERT_TRUE(Parse(spellings[0], first, error)) << error;
    for (const auto& args : spellings) {
        CaptureOptions o;
        ASSERT_TRUE(Parse(args, o, error)) << error;
        EXPECT_EQ(o.output, first.output);
        // No option names the kind; it follows from the .mkv ending.
        EXPECT_EQ(o.videoKind, VideoKind::Lossless);
        EXPECT_EQ(o.width, first.width);
        EXPECT_EQ(o.height, first.height);
        EXPECT_EQ(o.fps, first.fps);
        EXPECT_EQ(o.fromSeconds, first.fromSeconds);
        EXPECT_EQ(o.toSeconds, first.toSeconds);
    }
    // The loop only shows that the spellings agree with each other. These literals show that they
    // agree on the right values.
    EXPECT_EQ(first.output, "a.mkv");
    EXPECT_EQ(first.width, 160);
    EXPECT_EQ(first.height, 97);  // a .mkv takes an odd size
    EXPECT_EQ(first.fps, 12);
    EXPECT_EQ(first.fromSeconds, 1.5);
    EXPECT_EQ(first.toSeconds, 4.0);
}

TEST(CaptureOptions, BadCommandLinesSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        const char* says;
    };
    // `says` is only a part of the expected message, so the wording around it may change. Some
    // rows fix which complaint wins: '-640' and '99999999999' are numbers out of range, not badly
    // written sizes, and the second must not wrap round to a width that fits. Equal --from and
    // --to are refused because the stretch between them would be empty. 1e39 fits a double but not
    // a float, whose largest value is about 3.4e38.
    const Case cases[] = {
        {{}, "no output file"},
        {{"-o"}, "--output needs a file name"},
        {{"--output="}, "--output needs a file name"},
        {{"-o", "-h"}, "--output needs a file name, not the option '-h'"},
        {{"-o", "--size", "16x16"}, "not the option '--size'"},
        {{"-o", "-"}, "not standard output"},
        {{"-o", "a.mp4", "-o", "b.mp4"}, "--output is given twice"},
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
        {{"-o", "a.mp4", "--from", "-1"}, "--from wants a time in seconds from 0 on, not '-1'"},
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
        {{"-o", "a.png", "--constants", "1e39,0,0"}, "range of a 32-bit float"},
        {{"-o", "a.png", "--constants", "1,0,-1e39"}, "range of a 32-bit float"},
        {{"-o", "a.png", "--constants", "1,0,0", "--fps", "10"}, "--fps has no effect"},
    };
    for (const Case& c : cases) {
        CaptureOptions o;
        std::string error;
        std::string line;
        // The arguments are joined only to identify the case when it fails.
        for (const char* a : c.args) line += std::string(a) + " ";
        EXPECT_FALSE(Parse(c.args, o, error)) << line;
        EXPECT_NE(error.find(c.says), std::string::npos) << line << "-> " << error;
    }
}

// The numbers of every tool's command line and of the web page's parameters,
// which read them through the same two functions: what people type, nothing
// that only strtod or strtol would make of it.
TEST(CommandLineNumbers, OnlyPlainDecimalTextIsANumber) {
    struct Case {
        const char* text;
        bool decimal;  // ParseDecimal takes it
        double value;
        bool whole;    // ParseWholeNumber takes it
    };
    // `value` serves both parsers and is compared only where `decimal` or `whole` says that the
    // text is taken. A point or an exponent rules out a whole number even when the value is one,
    // as in '2.' and '-2.5E+2'. The last row has twenty digits, above the 64-bit limit of about
    // 9.2e18, yet as a decimal it rounds to 1e20.
    const Case cases[] = {
        {"60", true, 60.0, true},
        {"-12", true, -12.0, true},
        {"+7", true, 7.0, true},
        {"1.5", true, 1.5, false},
        {".5", true, 0.5, false},
        {"2.", true, 2.0, false},
        {"1e-3", true, 0.001, false},
        {"-2.5E+2", true, -250.0, false},
        {"0x10", false, 0, false},     // hexadecimal
        {"0x1p3", false, 0, false},    // a hexadecimal float
        {" 60", false, 0, false},      // blanks before or after
        {"60 ", false, 0, false},
        {"\t60", false, 0, false},
        {"inf", false, 0, false},
        {"nan", false, 0, false},
        {"1e400", false, 0, false},    // beyond a double
        {"", false, 0, false},
        {"+", false, 0, false},
        {".", false, 0, false},
        {"-.e1", false, 0, false},
        {"1e", false, 0, false},
        {"1e+", false, 0, false},
        {"1.2.3", false, 0, false},
        {"1,5", false, 0, false},
        {"99999999999999999999", true, 1e20, false},  // beyond a 64-bit whole number
    };
    for (const Case& c : cases) {
        double decimal = -1.0;
        EXPECT_EQ(ParseDecimal(c.text, decimal), c.decimal) << "'" << c.text << "'";
        if (c.decimal) {
            // Exact equality is meant: the text must give the same double as the compiler's
            // literal.
            EXPECT_EQ(decimal, c.value) << "'" << c.text << "'";
        }
        long long whole = -1;
        EXPECT_EQ(ParseWholeNumber(c.text, whole), c.whole) << "'" << c.text << "'";
        if (c.whole) {
            EXPECT_EQ(static_cast<double>(whole), c.value) << "'" << c.text << "'";
        }
    }
    // This one would be cut short if the parser went through a 32-bit integer on the way.
    long long big = 0;
    ASSERT_TRUE(ParseWholeNumber("99999999999", big));  // more than 32 bits
    EXPECT_EQ(big, 99999999999LL);
}

TEST(CommandLineNumbers, TheToolsRefuseWhatIsNotPlainDecimal) {
    // Read as hexadecimal, 0x1e is 30 and 0x10 is 16, both acceptable values. The range checks
    // would therefore let them through, and only the strict number parsing refuses them.
    const std::vector<std::vector<const char*>> refused = {
        {"-o", "a.png", "--constants", "0x10,1,1"},
        {"-o", "a.png", "--constants", "1, 2,3"},
        {"-o", "a.mp4", "--from", " 5"},
        {"-o", "a.mp4", "--to", "0x10"},
        {"-o", "a.mp4", "--size", " 640x360"},
        {"-o", "a.mp4", "--fps", "0x1e"},
    };
    for (const auto& args : refused) {
        CaptureOptions o;
        std::string error;
        // Each row holds four arguments, so indexes 2 and 3 are the option under test and its
        // value.
        EXPECT_FALSE(Parse(args, o, error)) << args[2] << " " << args[3];
    }
}

TEST(CommandLineNumbers, FrameValueMessagesNameTheValueAsItsUserGaveIt) {
    struct Case {
        const char* text;
        const char* says;
    };
    // The first argument of ParseFrameValues is the name that its messages use, so the web page's
    // '?constants' appears here where the command line would show its own option.
    const Case cases[] = {
        {"1,2", "?constants wants three numbers T,E,EE (scene time, music phase, flash), not '1,2'"},
        {"1e39,0,0", "?constants=1e39,0,0: every value must be within the range of a 32-bit float"},
        {"-1,0,0", "?constants: the scene time T must not be negative"},
    };
    for (const Case& c : cases) {
        float t = 0, e = 0, ee = 0;
        std::string error;
        EXPECT_FALSE(ParseFrameValues("?constants", c.text, t, e, ee, error)) << c.text;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(CaptureOptions, TheOutputsEndingPicksItsFormatInAnyCase) {
    struct Case {
        std::vector<const char*> args;
        bool accepted;
        CaptureMode mode;
        VideoKind kind;
    };
    // Only the last ending counts: 'a.mp4.png' is a picture's name and is refused without --still,
    // and 'a.png.mkv' is refused with it. Accepted still rows expect H264Aac because the still
    // leaves videoKind at that value.
    const Case cases[] = {
        {{"-o", "a.mp4"}, true, CaptureMode::Video, VideoKind::H264Aac},
        {{"-o", "dir/A.MP4"}, true, CaptureMode::Video, VideoKind::H264Aac},
        {{"-o", "a.Mkv"}, true, CaptureMode::Video, VideoKind::Lossless},
        {{"-o", "a.PNG", "--still", "3"}, true, CaptureMode::Still, VideoKind::H264Aac},
        {{"-o", ".mkv"}, false, CaptureMode::Video, VideoKind::H264Aac},  // an ending, no name
        {{"-o", ".png", "--still", "3"}, false, CaptureMode::Still, VideoKind::H264Aac},
        {{"-o", "a.mp4.png"}, false, CaptureMode::Video, VideoKind::H264Aac},
        {{"-o", "a.png.mkv", "--still", "3"}, false, CaptureMode::Still, VideoKind::H264Aac},
    };
    for (const Case& c : cases) {
        CaptureOptions o;
        std::string error;
        EXPECT_EQ(Parse(c.args, o, error), c.accepted) << c.args[1] << ": " << error;
        // A refused line promises nothing about the options, so the mode and kind in those rows
        // are only fillers.
        if (!c.accepted) continue;
        EXPECT_EQ(o.mode, c.mode) << c.args[1];
        EXPECT_EQ(o.videoKind, c.kind) << c.args[1];
    }
}

// ---- frame timing ---------------------------------------------------------------

TEST(FrameTimeline, PositionsAreRoundedFrameTimes) {
    struct Case {
        int64_t frame;
        int fps;
        uint32_t position;
    };
    // The expected position is frame * 44100 / fps, rounded to the nearest sample. Frame 5399 at
    // 30 fps gives 5399 * 1470 = 7936530, and frame 1 at 7 fps gives 6300.
    const Case cases[] = {
        {0, 30, 0},        {1, 30, 1470},          {5399, 30, 7936530},
        {1, 60, 735},      {1, 7, 6300},           {1, 240, 184},  // 183.75 rounds up
        {1, 8, 5513},      // 5512.5: halves round up
        {3, 24, 5513},     // 5512.5 again
        {900, 30, 1323000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureFramePosition(c.frame, c.fps), c.position) << c.frame << " at " << c.fps;
    }
    // A whole capture: every frame inside the song, the next one past it.
    for (int fps : {1, 7, 24, 30, 60, 240}) {
        // The two bounds together fix the count: one frame fewer would leave out a frame inside
        // the song, and one more would start a frame at or after its end.
        const int64_t n = SongFrameCount(fps);
        EXPECT_LT(CaptureFramePosition(n - 1, fps), SONG_SAMPLES) << fps;
        EXPECT_GE(CaptureFramePosition(n, fps), SONG_SAMPLES) << fps;
    }
    EXPECT_EQ(SongFrameCount(30), 5400);
}

TEST(FrameTimeline, DecimalTimesLandOnTheFrameTheyName) {
    EXPECT_EQ(FrameAtOrAfterSeconds(0.0, 30), 0);
    EXPECT_EQ(FrameAtOrAfterSeconds(0.1, 30), 3);  // 0.1 * 30 is 3.0000000000000004 in binary
    EXPECT_EQ(FrameAtOrAfterSeconds(0.7, 10), 7);
    EXPECT_EQ(FrameAtOrAfterSeconds(60.0, 30), 1800);
    // 0.01 * 30 is 0.3, which goes up to frame 1; a start never picks a frame shown before the
    // time asked for.
    EXPECT_EQ(FrameAtOrAfterSeconds(0.01, 30), 1);  // between frames 0 and 1: the next one
    // Even 1e20 seconds times 30 is beyond a 64-bit integer, and converting such a double to one
    // is undefined in C++. Both times must therefore be limited before the conversion and end at
    // the same frame.
    EXPECT_EQ(FrameAtOrAfterSeconds(1e300, 30), FrameAtOrAfterSeconds(1e20, 30));  // no overflow
}

TEST(FrameTimeline, TheLatestStartLandsOnTheLastFrame) {
    // The last frame, 5399, is shown at 179.9667 s. A start of 179.966 s still rounds up to it,
    // while 179.967 s is already past it, so the milliseconds are rounded down.
    EXPECT_EQ(LatestStartMilliseconds(30), 179966);
    for (int fps : {1, 7, 24, 30, 60, 240}) {
        SCOPED_TRACE(std::to_string(fps) + " fps");
        const int64_t ms = LatestStartMilliseconds(fps);
        // As typed: the decimal text of the milliseconds, read back as a time.
        char text[32];
        // The remainder is padded to three digits because 5 ms must read as .005 and not as .5. At
        // 1 fps the text is '179.000'.
        std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(ms / 1000),
                      static_cast<long long>(ms % 1000));
        double seconds = 0.0;
        ASSERT_TRUE(ParseDecimal(text, seconds)) << text;
        EXPECT_EQ(FrameAtOrAfterSeconds(seconds, fps), SongFrameCount(fps) - 1) << text;
        // The upper side of the limit: together with the check above, it shows that no later whole
        // millisecond would do.
        EXPECT_EQ(FrameAtOrAfterSeconds((static_cast<double>(ms) + 1.0) / 1000.0, fps), SongFrameCount(fps))
            << "a millisecond later is past the last frame";
    }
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
        // The first stretch is asked for without a start and so must begin at frame 0. The cut at
        // 0.33 s is 7.92 frames and becomes frame 8, both as the end of one stretch and as the
        // start of the next.
        ASSERT_TRUE(PlanStretch(i > 0, cuts[i], true, cuts[i + 1], fps, s, error)) << error;
        EXPECT_EQ(s.first, frame);
        EXPECT_EQ(s.firstSample, sample);
        // The sample boundary must also be the frame's own position, or sound and picture would
        // drift apart where stretches are joined.
        EXPECT_EQ(s.firstSample, CaptureFramePosition(s.first, fps));
        frame = s.end;
        sample = s.endSample;
    }
    // The last cut, at 1000 s, lies far beyond the song, so the stretch has to be cut back to the
    // song's last frame and last sample.
    EXPECT_EQ(frame, SongFrameCount(fps));
    EXPECT_EQ(sample, SONG_SAMPLES);

    struct Empty {
        bool hasFrom;
        double from;
        bool hasTo;
        double to;
        const char* says;
    };
    // At 30 fps, 179.98 s is 5399.4 frames and rounds up to 5400, one past the last. 1.01 s and
    // 1.02 s are 30.3 and 30.6 frames, which both round up to 31, so the stretch begins where it
    // ends.
    const Empty empties[] = {
        {true, 179.98, false, 0.0, "--from 179.98 is after the last frame, which a 30 fps "
                                   "capture shows at 179.967 s"},
        {true, 1.01, true, 1.02, "--from 1.01 --to 1.02 holds no frame"},  // no frame between
        {false, 0.0, true, 0.0, "--to 0 leaves no frame"},                   // no --from given
    };
    for (const Empty& c : empties) {
        FrameStretch s{};
        std::string error;
        EXPECT_FALSE(PlanStretch(c.hasFrom, c.from, c.hasTo, c.to, 30, s, error)) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A frame waits for the song only as long as its envelope words can still
// change: every sample that writes the word it reads, and not one more.
TEST(FrameTimeline, AFrameNeedsTheSongUpToTheEndOfItsEnvelopeRow) {
    // The frames include the first one, some in the middle at several rates, and the last one of
    // the song at 30 and at 7 fps, where the need runs up to the song's end.
    const std::pair<int64_t, int> frames[] = {{0, 30}, {1, 30}, {2, 60}, {45, 24}, {1234, 30},
                                              {SongFrameCount(30) - 1, 30}, {SongFrameCount(7) - 1, 7}};
    for (const auto& [frame, fps] : frames) {
        SCOPED_TRACE(std::to_string(frame) + " at " + std::to_string(fps) + " fps");
        const uint32_t pos = CaptureFramePosition(frame, fps);
        const uint32_t needed = SamplesNeededFor(frame, fps);
        // `needed` is a count, so the last sample waited for is needed - 1. It must be greater
        // than pos, because the sample at pos itself has to be there.
        ASSERT_GT(needed, pos);
        // One count has to suit each of these instruments, so their words must all change at the
        // same sample.
        for (uint32_t instrument : {0u, 4u, 5u}) {
            const size_t word = EnvelopeRecordIndex(instrument, pos);
            EXPECT_EQ(EnvelopeRecordIndex(instrument, needed - 1), word) << "the last sample needed writes it";
            EXPECT_NE(EnvelopeRecordIndex(instrument, needed), word) << "the next sample does not";
        }
    }
}

// ---- encoding, with a test pattern in place of the scenes -----------------------

constexpr int kWidth = 48;
// Both sizes are even, as a .mp4 needs, and they differ, so that a swapped width and height would
// be noticed.
constexpr int kHeight = 32;
// At 10 fps a frame lasts exactly 4410 samples, which keeps rounding out of the sound checks.
constexpr int kFps = 10;

// The value depends on the frame, column, row and channel, each with its own step, so a shifted
// picture or swapped channels show up. Frame 3, x 2, y 1, channel 1 gives 10 + 11 + 111 + 80 =
// 212; the same place in frame 5 gives 286, which wraps to 30.
uint8_t PatternValue(int64_t frame, int x, int y, int channel) {
    return static_cast<uint8_t>(x * 5 + y * 11 + frame * 37 + channel * 80);
}

// Stands in for the scene renderer and the song. The functions in `sources` hold a pointer to this
// object, so it has to stay where it is and outlive the capture; the atomic member already rules
// out copying it. Set stopAfter and abandon before the capture starts.
struct PatternSources {
    std::vector<float> sound;  // the first second of a made-up song
    // Atomic, so it may be set while rendering and read by whoever asks for a stop, even on
    // another thread.
    std::atomic<bool> stop{false};
    // Frame numbers start at 0, so -1 matches none and the capture runs to its end.
    int64_t stopAfter = -1;
    bool abandon = false;  // the stop abandons frame stopAfter, as the scene renderer does
    CaptureSources sources;

    // The size is in floats: 352800 of them are 176400 stereo samples, four seconds at 44100 a
    // second. A test that reads further into the sound needs a larger array here.
    PatternSources() : sound(2 * 44100 * 4) {
        for (size_t i = 0; i < sound.size(); ++i) {
            // Squaring the index scatters the phase, so a shift by a few samples does not go
            // unnoticed. The factor 0.9 stays below full scale, so clipping cannot hide a
            // difference.
            sound[i] = static_cast<float>(0.9 * std::sin(0.001 * static_cast<double>(i * i % 100003)));
        }
        sources.renderFrame = [this](int64_t frame, uint8_t* rgb, std::string&) {
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    for (int c = 0; c < 3; ++c) *rgb++ = PatternValue(frame, x, y, c);
            // The flag goes up only after the picture is complete. Without `abandon` the frame
            // still counts as rendered, and the stop takes effect after it.
            if (frame == stopAfter) stop = true;
            // Returning false while a stop is wanted means that the frame was given up, not that
            // rendering failed; the error text is left empty.
            return !(stop && abandon);
        };
        // `begin` counts stereo samples and the array holds two floats for each, hence the
        // doubling. The end is ignored because the whole sound exists from the start and there is
        // nothing to wait for.
        sources.sound = [this](uint32_t begin, uint32_t) { return sound.data() + 2 * begin; };
        sources.stopRequested = [this] { return stop.load(); };
    }
};

bool CaptureToFile(const std::string& path, VideoKind kind, PatternSources& pattern,
                   const FrameStretch& stretch, CaptureResult& result, std::string& error,
                   std::FILE* log = stderr) {
    // The kind is passed on its own and the log can be redirected, so a test can read the progress
    // lines. When the file cannot be opened, the function returns false with the reason in `error`
    // and no capture is run.
    MediaWriter* writer = OpenMediaWriter({path, kind, kWidth, kHeight, kFps}, error);
    if (writer == nullptr) return false;
    return RunCapture({writer, stretch, kWidth, kHeight, kFps, false, log}, pattern.sources, result,
                      error);
}

std::string ReadBack(std::FILE* file) {
    std::string text;
    // C requires a reposition or a flush between writing a stream and reading it; this does that
    // and also goes back to the first line.
    std::rewind(file);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search goes on one character after each hit, so overlapping matches count too: 'aa' is
    // found twice in 'aaa'.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(CaptureEncoding, ProgressEndsWithOneLineForTheFramesWritten) {
    // A log that is no terminal gets plain lines; the state after the last frame
    // comes once, even when the last frame's own update already printed it.
    struct Case {
        int64_t frames;
        int64_t stopAfter;
        const char* lastLine;
    };
    // Stopping during frame 2 leaves frames 0, 1 and 2 written, hence 3/6. The space at the end of
    // each text separates 'frame' from 'frames', so the singular is checked as well.
    const Case cases[] = {
        {1, -1, "capture: 1/1 frame "},
        {6, -1, "capture: 6/6 frames "},
        {6, 2, "capture: 3/6 frames "},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        PatternSources pattern;
        pattern.stopAfter = c.stopAfter;
        // A temporary file is not a terminal, so the capture writes plain lines to it, and it can
        // be read back through the same handle.
        std::FILE* log = std::tmpfile();
        ASSERT_NE(log, nullptr);
        CaptureResult result{};
        std::string error;
        ASSERT_TRUE(CaptureToFile(dir.File("p.mkv"), VideoKind::Lossless, pattern,
                                  StretchOfFrames(0, c.frames, kFps), result, error, log))
            << error;
        const std::string text = ReadBack(log);
        std::fclose(log);
        EXPECT_EQ(Count(text, c.lastLine), 1u) << text;
        // The last match of the final state must also be the last progress line of all, so nothing
        // was printed after it.
        EXPECT_EQ(text.rfind(c.lastLine), text.rfind("capture: ")) << "the last line:\n" << text;
        EXPECT_EQ(Count(text, "\n"), Count(text, "capture: ")) << "whole lines only:\n" << text;
    }
}

TEST(CaptureEncoding, LosslessFileKeepsEveryPixelAndSample) {
    ScratchDir dir;
    PatternSources pattern;
    // Starting at frame 3 rather than 0 exposes a writer or source that counts from the start of
    // the file where it should count from the start of the song.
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
    // k is the song's frame number, so the file's first picture is compared with pattern frame 3.
    // Differences are counted and reported as one number, since there are 55296 bytes to compare.
    for (int64_t k = 3; k < 15; ++k)
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) wrong += rgb[i++] != PatternValue(k, x, y, c);
    EXPECT_EQ(wrong, 0u);

    // The sound of exactly those frames, at 24 bits.
    const std::vector<int32_t> sound = DecodeSound(dir.File("a.mkv"));
    // Frames 3 to 15 cover samples 13230 to 66150: 52920 stereo samples, or 105840 values.
    ASSERT_EQ(sound.size(), 2u * (CaptureFramePosition(15, kFps) - CaptureFramePosition(3, kFps)));
    size_t off = 0;
    for (size_t j = 0; j < sound.size(); ++j) {
        // The decoded words carry the 24-bit level in their upper bits, so dividing by 256 gives
        // back the level. Half a level is all that rounding to 24 bits may cost.
        const double expected = pattern.sound[2 * CaptureFramePosition(3, kFps) + j] * 8388607.0;
        off += std::fabs(sound[j] / 256.0 - expected) > 0.5;
    }
    EXPECT_EQ(off, 0u);
}

// Every format capture writes, as its rows list them.
std::vector<VideoKind> EveryVideoKind() {
    std::vector<VideoKind> kinds;
    // This relies on the kinds being numbered from 0 without gaps. A new format then joins the
    // tests below by itself.
    for (int k = 0; k < VIDEO_KIND_COUNT; ++k) kinds.push_back(static_cast<VideoKind>(k));
    return kinds;
}

TEST(CaptureEncoding, StopFinishesAPlayableFileOfTheFramesDone) {
    // Asked to stop while frame 4 renders: the frame is finished, or abandoned.
    for (const bool abandon : {false, true})
    for (VideoKind kind : EveryVideoKind()) {
        SCOPED_TRACE(std::string(FormatOf(kind).description) + (abandon ? ", frame 4 abandoned" : ""));
        ScratchDir dir;
        const std::string path = dir.File(std::string("s") + FormatOf(kind).ending);
        PatternSources pattern;
        pattern.stopAfter = 4;
        pattern.abandon = abandon;
        // Frames count from 0: finishing frame 4 makes five pictures, and abandoning it leaves the
        // four before it.
        const int64_t frames = abandon ? 4 : 5;
        CaptureResult result{};
        std::string error;
        ASSERT_TRUE(CaptureToFile(path, kind, pattern, StretchOfFrames(0, 30, kFps), result, error))
            << error;
        // A stop is no failure: the capture returns true and reports the early end here.
        EXPECT_TRUE(result.interrupted);
        EXPECT_EQ(result.framesWritten, frames);
        EXPECT_EQ(result.framesLeftOut, 0);
        // ffprobe gets nb_read_frames by reading the stream, so this is what is really in the file
        // and not what a header claims.
        EXPECT_EQ(ProbeValue(path, "v:0", "stream=nb_read_frames", true), std::to_string(frames)) << path;
        // Audio runs as long as the frames, give or take an AAC frame.
        const double seconds = static_cast<double>(frames) / kFps;
        const double audioSeconds =
            ProbeNumber(path, "a:0", "stream=duration");
        const double formatSeconds = ProbeNumber(path, "", "format=duration");
        // An AAC frame is 1024 samples, about 0.023 s at 44100 a second, so 0.03 s leaves room for
        // one.
        EXPECT_NEAR(formatSeconds, seconds, 0.03) << path;
        if (FormatOf(kind).lossless) {
            // Lossless sound is not padded to whole blocks, so its length is checked exactly: five
            // frames give 22050 stereo samples, or 44100 values.
            EXPECT_EQ(DecodeSound(path).size(), 2u * CaptureFramePosition(frames, kFps));
        } else {
            EXPECT_NEAR(audioSeconds, seconds, 0.03) << path;
            // The pattern's sound is far from silence in any encoding: the encoder got samples, not zeros.
            const std::vector<int32_t> sound = DecodeSound(path);
            int32_t loudest = 0;
            // Adding one before the sign change keeps the lowest 32-bit value from overflowing:
            // -2147483648 becomes 2147483647.
            for (const int32_t sample : sound) loudest = std::max(loudest, sample < 0 ? -(sample + 1) : sample);
            // 1 << 28 is one eighth of full scale, far below the pattern's peak of 0.9 and far
            // above what encoding noise adds to silence.
            EXPECT_GT(loudest, 1 << 28) << path;
        }
    }
}

// A seal, which a stop makes when the encoder cannot finish in time, keeps the
// pictures that are out of the encoder: always a run from the first one, though
// the encoder hands them out of order (H.264's B-frames) and holds dozens back.
TEST(CaptureEncoding, ASealKeepsARunOfPicturesFromTheFirst) {
    const int fps = 30;  // the pattern's sound lasts for 72 frames
    for (VideoKind kind : EveryVideoKind()) {
        const bool lossless = FormatOf(kind).lossless;
        int64_t cutsWithPicturesOut = 0;
        // Where a cut falls among reordered pictures matters, so a lossy kind is sealed after each
        // count from 40 to 59. A lossless kind has nothing to reorder and is tried only at 40 and
        // 59.
        for (int64_t added = 40; added < 60; added += lossless ? 19 : 1) {
            SCOPED_TRACE(std::string(FormatOf(kind).description) + ", sealed after " + std::to_string(added));
            ScratchDir dir;
            const std::string path = dir.File(std::string("s") + FormatOf(kind).ending);
            PatternSources pattern;
            std::string error;
            // The writer is driven directly here, without RunCapture, because the seal has to come
            // after an exact number of pictures.
            MediaWriter* writer = OpenMediaWriter({path, kind, kWidth, kHeight, fps}, error);
            ASSERT_NE(writer, nullptr) << error;
            std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
            for (int64_t k = 0; k < added; ++k) {
                pattern.sources.renderFrame(k, rgb.data(), error);
                ASSERT_TRUE(AddVideoFrame(writer, rgb.data(), error)) << error;
                // Each picture gets exactly the sound up to the next one's position, 1470 stereo
                // samples at 30 fps. The pointer counts floats, the length counts stereo samples.
                ASSERT_TRUE(AddAudio(writer, pattern.sound.data() + 2 * CaptureFramePosition(k, fps),
                                     CaptureFramePosition(k + 1, fps) - CaptureFramePosition(k, fps), error))
                    << error;
            }
            int64_t frames = -1;
            // Sealing completes the file but leaves the writer in existence; discarding it
            // afterwards releases it, and it must not be used again.
            ASSERT_TRUE(SealMediaWriter(writer, frames, error)) << error;
            DiscardMediaWriter(writer);  // no other thread is in it here
            EXPECT_LE(frames, added);
            if (lossless) {
                EXPECT_EQ(frames, added) << "every picture is out at once";
            }
            cutsWithPicturesOut += frames > 0;
            // A seal may come before the encoder has given out a picture. Such a file has no times
            // to check.
            if (frames == 0) continue;
            // As many pictures as it says, one a frame's time apart: no gap.
            const std::vector<uint8_t> shown = ReadCommandBytes(
                "ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of csv=p=0 '" + path + "'");
            const std::string text(shown.begin(), shown.end());
            std::istringstream lines(text);
            std::vector<double> times;  // a line a picture; side data adds lines of its own
            for (std::string line; std::getline(lines, line);)
                if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) times.push_back(std::stod(line));
            ASSERT_EQ(times.size(), static_cast<size_t>(frames)) << text;
            // Times are taken relative to the first picture and rounded to whole frames, because a
            // container may store them coarsely: 0.033 s * 30 is 0.99 and counts as picture 1. A
            // gap would shift the later numbers.
            for (size_t i = 0; i < times.size(); ++i)
                EXPECT_EQ(std::llround((times[i] - times[0]) * fps), static_cast<long long>(i)) << text;
            if (lossless) {
                const std::vector<uint8_t> pictures = DecodeRgb(path);
                ASSERT_EQ(pictures.size(), rgb.size() * frames);
                for (int64_t k = 0; k < frames; ++k) {
                    // The pattern is computed again for each picture, which also shows that the
                    // run begins with picture 0 and is in order.
                    pattern.sources.renderFrame(k, rgb.data(), error);
                    EXPECT_TRUE(std::equal(rgb.begin(), rgb.end(), pictures.begin() + k * rgb.size())) << "picture " << k;
                }
            }
        }
        // Without this the test could pass by skipping each cut above and checking no file at all.
        EXPECT_GT(cutsWithPicturesOut, 0) << "some seals came after pictures were out";
    }
}

TEST(CaptureEncoding, UnwritablePathFailsBeforeAnyFrame) {
    for (VideoKind kind : EveryVideoKind()) {
        std::string error;
        // The file name is the same for each kind, since the writer goes by the kind it is given.
        // A null writer leaves nothing to discard.
        MediaWriter* writer =
            OpenMediaWriter({"/nonexistent-dir/x.mp4", kind, kWidth, kHeight, kFps}, error);
        EXPECT_EQ(writer, nullptr);
        EXPECT_NE(error.find("cannot write '/nonexistent-dir/x.mp4'"), std::string::npos) << error;
    }
}

TEST(CaptureEncoding, AFullDeviceIsNamedWithTheReason) {
    // On Linux, /dev/full can be opened but refuses writes for lack of space. A picture this small
    // may sit in the stream's buffer, so WritePng has to flush before it can report success.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::vector<uint8_t> rgb(16 * 16 * 3);
    std::string error;
    EXPECT_FALSE(WritePng(full, "full.png", rgb.data(), 16, 16, error));
    std::fclose(full);
    // The message uses the name passed in, not the path of the device.
    EXPECT_EQ(error, "cannot write 'full.png': No space left on device");
}

TEST(CaptureEncoding, LosslessConversionsAreUndoneExactly) {
    // 97 is odd and no multiple of a power of two, so a conversion that works on blocks of pixels
    // also has to handle the rest.
    std::vector<uint8_t> rgb(3 * 97), bgr0(4 * 97), back(3 * 97);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 5);
    RgbToBgr0(rgb.data(), bgr0.data(), 97);
    // The order is blue, green, red, and the fourth byte is filled with 0xFF.
    EXPECT_EQ((std::vector<uint8_t>(bgr0.begin(), bgr0.begin() + 4)),
              (std::vector<uint8_t>{rgb[2], rgb[1], rgb[0], 0xFF}));
    Bgr0ToRgb(bgr0.data(), back.data(), 97);
    EXPECT_EQ(back, rgb);

    // Every 24-bit level comes back as it went; beyond full scale is clipped.
    const struct {
        float in;
        // The 24-bit level sits in the upper bits of the word, so level 3 is stored as 768. Full
        // scale is 8388607 on both sides, which makes -1.0 the exact mirror of 1.0.
        int32_t word;
        float out;
    } cases[] = {
        {0.0f, 0, 0.0f},
        {1.0f, 8388607 * 256, 1.0f},
        {-1.0f, -8388607 * 256, -1.0f},
        {static_cast<float>(3.0 / 8388607.0), 3 * 256, static_cast<float>(3.0 / 8388607.0)},
        {static_cast<float>(-1234567.0 / 8388607.0), -1234567 * 256,
         static_cast<float>(-1234567.0 / 8388607.0)},
        {1.5f, 8388607 * 256, 1.0f},
        {-7.0f, -8388607 * 256, -1.0f},
    };
    for (const auto& c : cases) {
        int32_t word = 0;
        float out = 0.0f;
        FloatsToFlac24(&c.in, &word, 1);
        Flac24ToFloats(&word, &out, 1);
        EXPECT_EQ(word, c.word) << c.in;
        // Exact again: these levels must return as the very float that dividing by 8388607 gives.
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(CaptureEncoding, PngHoldsTheExactPixels) {
    ScratchDir dir;
    std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 97);
    std::string error;
    std::FILE* file = std::fopen(dir.File("p.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const bool written = WritePng(file, "p.png", rgb.data(), kWidth, kHeight, error);
    // The file is closed before the result is looked at, so that the buffered bytes reach the disk
    // for the readers below and a failure leaves no open handle.
    std::fclose(file);
    ASSERT_TRUE(written) << error;
    // FFmpeg reads it as another program would; ReadPng gives the same back.
    EXPECT_EQ(ProbeValue(dir.File("p.png"), "v:0", "stream=width,height"), "48\n32");
    // A separate decoder comes first, because an error shared by WritePng and ReadPng would cancel
    // out if they were only checked against each other.
    EXPECT_EQ(DecodeRgb(dir.File("p.png")), rgb);
    std::vector<uint8_t> read;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadPng(dir.File("p.png"), read, width, height, error)) << error;
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(read, rgb);
}

}  // namespace
