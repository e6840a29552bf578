// capture-farm's parts without a cluster: the cut into stretches, the part
// checks, the join, the job scripts and the command line. Parts are written by
// capture's own writer from a made-up picture and sound, so no scene is rendered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "tests/capture_test_util.h"
#include "tools/capture-farm/farm_options.h"
#include "tools/capture-farm/farm_parts.h"
#include "tools/capture-farm/farm_plan.h"
#include "tools/capture-farm/part_join.h"
#include "tools/capture-farm/slurm.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

namespace fs = std::filesystem;

// A flat colour a frame (red and blue apart, so a swap shows) and a sound that
// never repeats within a second: any frame or sample out of place changes the bytes.
void FrameColour(int64_t frame, uint8_t rgb[3]) {
    rgb[0] = 200;
    // Green climbs by 8 a frame, so the low byte repeats only after 32 frames. The longest
    // sequence written here has 23 frames, and its last, frame 22, gives 176. The step is also
    // wider than the tolerance of 6 used for the lossy film, so a neighbouring frame's green would
    // miss.
    rgb[1] = static_cast<uint8_t>(frame * 8);
    rgb[2] = 30;
}

// The remainder lies in 0 to 19999, so the result stays between about -0.833 and 0.833, inside
// full scale, and nothing is clipped. The channel term keeps left and right apart: sample 0 is
// -0.833 on the left and, as 104729 % 20000 is 4729, about -0.439 on the right. A swapped channel
// therefore shows.
float SoundAt(int64_t sample, int channel) {
    const double v = static_cast<double>((sample * 7919 + channel * 104729) % 20000) - 10000.0;
    return static_cast<float>(v / 12000.0);
}

// Frame numbers count from the start of the film, not of the part, and the range is half open. The
// tests fill this by position, so a field added or moved in the middle would silently shift their
// values.
struct Synthetic {
    VideoKind kind = VideoKind::Lossless;
    int width = 16;
    int height = 16;
    int fps = 10;
    int64_t first = 0;
    int64_t end = 1;
    int64_t samplesLeftOut = 0;  // taken off the end of the sound
};

// The file a capture of frames [first, end) would write, with the made-up content.
void WriteSynthetic(const std::string& path, const Synthetic& s) {
    std::string error;
    // The first frame goes to the writer as well, because a part has to record where it starts.
    // CheckPart later reads that back to tell one stretch from another of equal length.
    MediaWriter* w = OpenMediaWriter({path, s.kind, s.width, s.height, s.fps, s.first}, error);
    ASSERT_NE(w, nullptr) << error;
    const FrameStretch stretch = StretchOfFrames(s.first, s.end, s.fps);
    std::vector<uint8_t> rgb(static_cast<size_t>(s.width) * s.height * 3);
    std::vector<float> sound;
    for (int64_t k = s.first; k < s.end; ++k) {
        uint8_t colour[3];
        FrameColour(k, colour);
        for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = colour[i % 3];
        ASSERT_TRUE(AddVideoFrame(w, rgb.data(), error)) << error;
        // Each frame brings the sound from its own position up to the next frame's. At 10 fps
        // frame 3 covers samples 13230 to 17639. Both ends come from absolute positions, so
        // neighbouring parts meet without a gap or an overlap.
        const int64_t from = CaptureFramePosition(k, s.fps);
        // The last frame takes its end from the stretch, so the file holds exactly the samples
        // StretchOfFrames promises. Only then is the requested shortfall taken off, which leaves
        // every earlier frame's sound as it was.
        int64_t to = k + 1 == s.end ? stretch.endSample : CaptureFramePosition(k + 1, s.fps);
        if (k + 1 == s.end) to -= s.samplesLeftOut;
        sound.clear();
        for (int64_t n = from; n < to; ++n) {
            // Samples are interleaved, left then right, so the count handed to AddAudio is half
            // the number of floats.
            sound.insert(sound.end(), {SoundAt(n, 0), SoundAt(n, 1)});
        }
        ASSERT_TRUE(AddAudio(w, sound.data(), sound.size() / 2, error)) << error;
    }
    // A failed ASSERT returns from this helper only, which is also why it must return void. The
    // calling test is marked as failed but carries on.
    ASSERT_TRUE(FinishMediaWriter(w, error)) << error;
}

// The arguments go through capture's real parser, with a program name in front as argv[0]. The
// pointers are taken after the insertion, since inserting moves the strings. A refusal is an
// EXPECT, because ASSERT cannot be used in a function that returns a value, and the options then
// come back as the parser left them.
CaptureOptions VideoOptions(std::vector<std::string> args) {
    args.insert(args.begin(), "capture");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    CaptureOptions o;
    std::string error;
    EXPECT_TRUE(ParseCaptureOptions(static_cast<int>(argv.size()), argv.data(), o, error)) << error;
    return o;
}

// capture-farm's command line, read as main reads it.
bool Parse(std::vector<std::string> args, FarmOptions& o, std::string& text) {
    // Nothing is asserted here: the verdict goes back to the caller, since many tests want a
    // refusal and then read its reason from text.
    args.insert(args.begin(), "capture-farm");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    return ParseFarmOptions(static_cast<int>(argv.size()), argv.data(), o, text);
}

// CheckPart's and CompareParts' verdicts as text: "" when the part passes.
std::string ProblemOf(const std::string& path, const PartExpectation& e, PartContents& c) {
    return CheckPart(path, e, c);
}

// Both contents must already have been filled by ProblemOf. The first is the yardstick, and the
// message speaks about the second.
std::string DifferenceOf(const PartContents& first, const PartContents& part) {
    return CompareParts(first, part);
}

// --- the cut into stretches -------------------------------------------------

TEST(FarmPlan, StretchesTileTheRangeAndCaptureReadsEachOneBackExactly) {
    struct Case {
        std::vector<std::string> capture;
        double stretch;
    };
    const Case cases[] = {
        {{"-o", "a.mkv"}, 10.0},                                   // the whole song
        {{"-o", "a.mkv", "--fps", "7", "--from", "3.3", "--to", "41"}, 0.5},
        {{"-o", "a.mkv", "--fps", "240", "--from", "170"}, 2.0},  // up to the song's end
        {{"-o", "a.mkv", "--fps", "24", "--from", "0.1", "--to", "0.2"}, 7.3},
        {{"-o", "a.mkv", "--fps", "30", "--from", "59.9", "--to", "120.1"}, 1.0 / 3.0},
    };
    for (const Case& c : cases) {
        const CaptureOptions options = VideoOptions(c.capture);
        FarmPlan plan;
        std::string error;
        ASSERT_TRUE(PlanFarm(options, c.stretch, "/parts", plan, error)) << error;
        SCOPED_TRACE(c.capture.back() + " at " + std::to_string(options.fps) + " fps");
        ASSERT_FALSE(plan.stretches.empty());
        // This holds the end of the previous stretch. Starting it at the range's first frame,
        // comparing it with each new start and finally with the range's end proves that there is
        // no gap, overlap or missing tail.
        int64_t next = plan.whole.first;
        std::set<std::string> names;
        for (const FarmStretch& s : plan.stretches) {
            EXPECT_EQ(s.frames.first, next);
            EXPECT_LT(s.frames.first, s.frames.end);
            next = s.frames.end;
            // Inner boundaries fall on whole stretches from frame 0.
            if (s.frames.end != plan.whole.end) {
                // The count runs from frame 0, not from the start of the range, so the first
                // stretch may be shorter than the rest. With 10-frame stretches and a range
                // starting near frame 1797, the first one can end at 1800. Runs with different
                // starts thus share their inner boundaries.
                EXPECT_EQ(s.frames.end % plan.stretchFrames, 0);
            }
            // Two stretches with one part name would have two tasks writing the same file. The
            // insertion reports false for a name already seen.
            EXPECT_TRUE(names.insert(s.part).second) << s.part;

            // capture, given the task's arguments, renders exactly these frames.
            const CaptureOptions task = VideoOptions(CaptureArguments(plan, s));
            FrameStretch rendered{};
            // The task is told times, not frame numbers, so each boundary passes through a number
            // of seconds and must come back as the same frame. At 7 fps frame 23 lies at
            // 3.285714... s, which no finite decimal holds, so a conversion that merely cut off
            // the fraction could land a frame early.
            ASSERT_TRUE(PlanStretch(task.hasFrom, task.fromSeconds, task.hasTo, task.toSeconds,
                                    task.fps, rendered, error))
                << error;
            EXPECT_EQ(rendered.first, s.frames.first);
            EXPECT_EQ(rendered.end, s.frames.end);
            EXPECT_EQ(task.videoKind, VideoKind::Lossless);
            EXPECT_EQ(task.width, options.width);
            EXPECT_EQ(task.fps, options.fps);
        }
        EXPECT_EQ(next, plan.whole.end);
    }
}

TEST(FarmPlan, AStretchTooLongToCountInFramesIsRefused) {
    // The first value is just past the limit. 3e17 still fits a 64-bit integer as seconds, but at
    // 31 fps or more the frame count passes its maximum of about 9.2e18, and 1e300 does not fit at
    // all. Converting such a double to an integer is undefined in C++, so the limit has to be
    // applied before the conversion.
    for (double seconds : {86400.5, 3e17, 1e300}) {
        FarmPlan plan;
        std::string error;
        EXPECT_FALSE(PlanFarm(VideoOptions({"-o", "demo.mkv"}), seconds, "/parts", plan, error))
            << seconds;
        EXPECT_NE(error.find("is longer than the 86400 seconds a stretch may last"),
                  std::string::npos)
            << error;
    }
}

TEST(FarmPlan, AStretchShorterThanAFrameIsRefused) {
    FarmPlan plan;
    std::string error;
    EXPECT_FALSE(PlanFarm(VideoOptions({"-o", "a.mkv", "--fps", "10"}), 0.04, "/p", plan, error));
    EXPECT_NE(error.find("--stretch 0.04 holds no whole frame at 10 fps"), std::string::npos)
        << error;
    // The dividing line is half a frame, because the length is rounded to the nearest frame: 0.04
    // s at 10 fps is 0.4 frames and becomes none, while 0.05 s is 0.5 and becomes one.
    EXPECT_TRUE(PlanFarm(VideoOptions({"-o", "a.mkv", "--fps", "10"}), 0.05, "/p", plan, error));
    EXPECT_EQ(plan.stretchFrames, 1);
}

// --- part checks --------------------------------------------------------------

TEST(FarmPartCheck, OnlyAPartHoldingExactlyItsStretchPasses) {
    ScratchDir dir;
    const Synthetic good{VideoKind::Lossless, 16, 16, 10, 3, 9, 0};
    const FrameStretch stretch = StretchOfFrames(3, 9, 10);
    // The order is width, height, fps, frames, samples, first frame, first sample. Frames 3 to 8
    // at 10 fps make 6 frames and 26460 samples, starting at sample 13230. A start other than 0
    // lets the check of the position matter.
    const PartExpectation expected{16, 16, 10, 6, stretch.endSample - stretch.firstSample, 3,
                                   stretch.firstSample};

    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string problem;  // "" for a part that passes
    };
    // The returned function outlives this call, so it captures its Synthetic by value; a reference
    // would point at a parameter that is gone. It also means a variant must be altered before it
    // is passed in.
    const auto synthetic = [](Synthetic s) {
        return [s](const std::string& path) { WriteSynthetic(path, s); };
    };
    Synthetic shortOfAFrame = good, oneFrameMore = good, shortOfASample = good, wide = good,
              slower = good, lossy = good, laterStretch = good;
    shortOfAFrame.end = 8;
    oneFrameMore.end = 10;
    shortOfASample.samplesLeftOut = 1;
    wide.width = 32;
    // This changes more than the rate: at 12 fps a frame has 3675 samples, so the part holds 22050
    // of them and starts at sample 11025. The message must still name the rate, which is the cause
    // of the other differences.
    slower.fps = 12;
    lossy.kind = VideoKind::H264Aac;
    laterStretch.first = 9;  // frames 9 to 14: as many frames and samples (26460)
    laterStretch.end = 15;
    const Case cases[] = {
        {"good.mkv", synthetic(good), ""},
        {"absent.mkv", [](const std::string&) {}, "is missing"},
        {"folder.mkv", [](const std::string& p) { fs::create_directory(p); }, "is not a file"},
        {"text.mkv", [](const std::string& p) { std::ofstream(p) << "not a film\n"; },
         "is not a video file"},
        {"short.mkv", synthetic(shortOfAFrame), "holds 5 of its 6 frames"},
        {"long.mkv", synthetic(oneFrameMore), "holds 7 frames, not 6"},
        {"quiet.mkv", synthetic(shortOfASample),
         "holds " + std::to_string(expected.samples - 1) + " of its"},
        {"wide.mkv", synthetic(wide), "is 32x16, not 16x16"},
        {"slow.mkv", synthetic(slower), "runs at 12.000 frames a second, not 10"},
        {"lossy.mkv", synthetic(lossy), "is h264 and aac, not lossless FFV1 and FLAC"},
        {"later.mkv", synthetic(laterStretch),
         "starts at frame 9 (sample 39690), not at frame 3 (sample 13230): it holds another stretch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        c.make(path);
        PartContents contents;
        const std::string problem = ProblemOf(path, expected, contents);
        // The passing case needs a comparison of the whole text. Searching for an empty string
        // succeeds in any string, so the other branch would accept a good part that was reported
        // as bad.
        if (c.problem.empty()) {
            EXPECT_EQ(problem, "");
            EXPECT_EQ(contents.frames, 6);
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

TEST(FarmPartCheck, APartCutShortOnDiskFails) {
    ScratchDir dir;
    const std::string whole = dir.File("whole.mkv"), cut = dir.File("cut.mkv");
    WriteSynthetic(whole, Synthetic{VideoKind::Lossless, 16, 16, 10, 0, 20, 0});
    const FrameStretch s = StretchOfFrames(0, 20, 10);
    const PartExpectation expected{16, 16, 10, 20, s.endSample - s.firstSample, 0, 0};
    PartContents contents;
    // The uncut file has to pass first; otherwise the failure below could come from a wrong
    // expectation and not from the cut.
    ASSERT_EQ(ProblemOf(whole, expected, contents), "");
    // What a copy that stopped half way leaves.
    fs::copy_file(whole, cut);
    fs::resize_file(cut, fs::file_size(whole) / 2);
    // Any problem will do, since the wording depends on what can still be read from the half that
    // is left.
    EXPECT_NE(ProblemOf(cut, expected, contents), "");
}

TEST(FarmPartCheck, PartsEncodedWithAnotherFfv1SetUpDoNotJoin) {
    ScratchDir dir;
    const std::string ours = dir.File("ours.mkv"), theirs = dir.File("theirs.mkv");
    WriteSynthetic(ours, Synthetic{VideoKind::Lossless, 16, 16, 10, 0, 5, 0});
    // The same pictures and sound, as an FFmpeg that sets FFV1 up otherwise writes them.
    const CommandResult encode = RunCommand("ffmpeg -v error -i " + ours +
                                            " -c:v ffv1 -level 3 -context 1 -c:a copy " + theirs);
    ASSERT_EQ(encode.exitCode, 0) << encode.output;
    const FrameStretch s = StretchOfFrames(0, 5, 10);
    const PartExpectation expected{16, 16, 10, 5, s.endSample - s.firstSample, 0, 0};
    PartContents a, b;
    ASSERT_EQ(ProblemOf(ours, expected, a), "");
    // Each file passes on its own, so checking parts one at a time cannot reveal the mismatch. A
    // joined stream has one set of FFV1 parameters for all its packets, and packets made with
    // another set could not be decoded with it. Hence the separate comparison between parts.
    ASSERT_EQ(ProblemOf(theirs, expected, b), "");
    // A part must agree with itself, or the difference found next would prove nothing.
    EXPECT_EQ(DifferenceOf(a, a), "");
    EXPECT_NE(DifferenceOf(a, b).find("has another FFV1 set-up than the first part"),
              std::string::npos);
}

// --- the join -----------------------------------------------------------------

struct JoinFixture {
    ScratchDir dir;
    std::vector<std::string> parts;
    std::string whole;
    int64_t frames = 23;

    // Parts of 5, 5, 5, 5 and 3 frames at 7 fps: stretch ends fall between samples.
    JoinFixture() {
        // The frame count is no multiple of 5, so the last part is cut short: for first 20 the end
        // is min(25, 23), which is 23. This covers a join whose final part is smaller than the
        // others.
        for (int64_t first = 0; first < frames; first += 5) {
            parts.push_back(dir.File("part" + std::to_string(first) + ".mkv"));
            WriteSynthetic(parts.back(), Synthetic{VideoKind::Lossless, 16, 16, 7, first,
                                                   std::min(first + 5, frames), 0});
        }
        whole = dir.File("whole.mkv");
        // The reference is written in one go by the same writer. Picture and sound depend only on
        // absolute frame and sample numbers, so the parts laid end to end must equal it.
        WriteSynthetic(whole, Synthetic{VideoKind::Lossless, 16, 16, 7, 0, frames, 0});
    }
};

TEST(FarmJoin, JoinedPartsDecodeToExactlyTheWholeCapture) {
    JoinFixture f;
    const std::string joined = f.dir.File("joined.mkv");
    std::string error;
    ASSERT_TRUE(JoinLosslessParts(f.parts, 7, CaptureFramePosition(f.frames, 7), joined, error)) << error;

    const std::vector<uint8_t> pictures = DecodeRgb(joined);
    // The size is asserted before the contents, so two decodes that both came back empty cannot
    // count as equal. Here it is 23 frames of 768 bytes, or 17664.
    ASSERT_EQ(pictures.size(), static_cast<size_t>(f.frames) * 16 * 16 * 3);
    EXPECT_TRUE(pictures == DecodeRgb(f.whole));
    const std::vector<int32_t> sound = DecodeSound(joined);
    ASSERT_EQ(sound.size(), 2 * static_cast<size_t>(CaptureFramePosition(f.frames, 7)));
    EXPECT_TRUE(sound == DecodeSound(f.whole));
    // Matroska normally keeps times in whole milliseconds, so 23/7 s cannot be stored exactly; 2
    // ms leaves room for that rounding but not for a lost frame.
    EXPECT_NEAR(ProbeNumber(joined, "", "format=duration"), f.frames / 7.0, 0.002);

    // The FLAC header speaks for the whole stream, not for the first part.
    AVFormatContext* format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, joined.c_str(), nullptr, nullptr), 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(audio, 0);
    const AVCodecParameters* p = format->streams[audio]->codecpar;
    ASSERT_EQ(p->extradata_size, 34);
    const uint8_t* info = p->extradata;
    // FLAC's STREAMINFO keeps the sample count in 36 bits: the low half of byte 13, then bytes 14
    // to 17, highest first. The 144900 samples here are 0x23604, so bytes 15 to 17 read 02, 36,
    // 04. The first two terms are widened before shifting, as a plain int could not hold them.
    const uint64_t total = (static_cast<uint64_t>(info[13] & 0x0F) << 32) |
                           (static_cast<uint64_t>(info[14]) << 24) | (info[15] << 16) |
                           (info[16] << 8) | info[17];
    EXPECT_EQ(total, CaptureFramePosition(f.frames, 7));
    // Sixteen zero bytes are FLAC's way of saying that no signature was computed, so a decoder has
    // nothing to compare the sound with.
    EXPECT_EQ(std::vector<uint8_t>(info + 18, info + 34), std::vector<uint8_t>(16, 0))
        << "the first part's MD5 signature does not fit the joined sound";
    avformat_close_input(&format);
}

// The join as the join job runs it: the film and the recorded outcome appear
// whole, and a join that cannot be done leaves the old film as it was.
TEST(FarmJoin, TheJoinFormReplacesTheFilmWholeOrLeavesItAsItWas) {
    for (bool everyPart : {true, false}) {
        SCOPED_TRACE(everyPart ? "every part there" : "a part missing");
        ScratchDir dir;
        const std::string film = dir.File("film.mkv");
        WriteAll(film, "precious");
        // These options must stay the same as those parsed just below. The test plans in its own
        // process to learn where the parts belong, and the program plans again from this text; a
        // difference would make it look for other files.
        const std::string args = "-o film.mkv --size 16x16 --fps 7 --to 3 --stretch 1";
        FarmOptions o;
        std::string text;
        ASSERT_TRUE(Parse({"-o", film, "--size", "16x16", "--fps", "7", "--to", "3", "--stretch", "1"}, o, text))
            << text;
        FarmPlan plan;
        ASSERT_TRUE(PlanFarm(o.capture, o.stretchSeconds, o.partsDir, plan, text)) << text;
        ASSERT_EQ(plan.stretches.size(), 3u);
        fs::create_directories(o.partsDir);
        for (const FarmStretch& s : plan.stretches) {
            // The middle part is the one left out, so the parts on either side are there and the
            // gap lies inside the film. At 7 fps it is frames 7 to 13.
            if (everyPart || s.index != 1)
                WriteSynthetic(s.part, Synthetic{VideoKind::Lossless, 16, 16, 7, s.frames.first, s.frames.end, 0});
        }

        const CommandResult run = RunCommand("cd '" + dir.path.string() + "' && " + CAPTURE_FARM_EXE +
                                             " join " + args + " --job-outcome outcome");
        EXPECT_EQ(run.exitCode, everyPart ? 0 : 1) << run.output;
        EXPECT_EQ(ReadAll(dir.File("outcome")), everyPart ? "0\n" : "1\n");
        // The parts folder is expected after a successful join too: joining does not remove the
        // parts.
        EXPECT_EQ(Names(dir.path), (std::vector<std::string>{"film.mkv", "film.parts", "outcome"}))
            << "no temporary file left";
        if (everyPart) {
            EXPECT_EQ(DecodeRgb(film).size(), 21u * 16 * 16 * 3);
        } else {
            EXPECT_EQ(ReadAll(film), "precious");
        }
    }
}

TEST(FarmJoin, Mp4IsEncodedOnceFromTheJoinedStreamWithoutDrift) {
    JoinFixture f;
    const std::string film = f.dir.File("film.mp4");
    std::string error;
    ASSERT_TRUE(EncodePartsOnce(f.parts, {film, VideoKind::H264Aac, 16, 16, 7}, error)) << error;

    EXPECT_EQ(ProbeValue(film, "", "stream=codec_name"), "h264\naac");
    const std::vector<uint8_t> pictures = DecodeRgb(film);
    ASSERT_EQ(pictures.size(), static_cast<size_t>(f.frames) * 16 * 16 * 3);
    // Lossy, but every frame keeps its colour: red stays red, frames stay in order.
    for (int64_t k = 0; k < f.frames; ++k) {
        uint8_t colour[3];
        FrameColour(k, colour);
        // A frame has 256 pixels, and row 8, column 8 is pixel 136 of it, so for frame 1 the
        // offset is (256 + 136) * 3 = 1176. One pixel is enough because a frame has a single
        // colour.
        const uint8_t* centre = &pictures[(static_cast<size_t>(k) * 256 + 8 * 16 + 8) * 3];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(centre[c], colour[c], 6) << "frame " << k;
    }
    // AAC encoded per part and joined runs long by its priming at every join
    // (about 45 ms each); encoded once it stays within one AAC frame.
    EXPECT_NEAR(ProbeNumber(film, "a:0", "stream=duration"), f.frames / 7.0, 1024.0 / 44100);
}

// A part that does not fit the film stops the encode: no film of wrong pictures is reported
// as written.
TEST(FarmJoin, AnEncodeFromPartsOfAnotherSizeFails) {
    // The parts are sound in themselves, but at 16x16 a picture has 768 bytes where the 32x16 film
    // needs 1536. The encode must stop there and not read past the picture or stretch it.
    JoinFixture f;
    std::string error;
    EXPECT_FALSE(
        EncodePartsOnce(f.parts, {f.dir.File("film.mp4"), VideoKind::H264Aac, 32, 16, 7}, error));
    EXPECT_NE(error.find("a part's pictures are not the packed RGB that capture writes"),
              std::string::npos)
        << error;
}

// --- job scripts, the queue, the record -------------------------------------

TEST(FarmJobScripts, EachArrayTaskRunsItsOwnCommandWithEveryWordIntact) {
    const std::string odd = "/tmp/it's a \"part\" $HOME `x`.mkv";
    // printf repeats its format for each remaining argument, so every word comes out in its own
    // brackets on its own line, and a word split or expanded by the shell would show. The task
    // numbers 0 and 7 leave a gap, as they do when only some stretches are rendered again.
    const std::string script = RenderScript({{0, {"printf", "[%s]\\n", "--from", "0", "-o", odd}},
                                             {7, {"printf", "[%s]\\n", "--from", "7"}}});
    ScratchDir dir;
    const std::string path = dir.File("render.sh");
    std::ofstream(path) << script;
    const CommandResult zero = RunCommand("SLURM_ARRAY_TASK_ID=0 sh " + path);
    EXPECT_EQ(zero.exitCode, 0);
    EXPECT_EQ(zero.output, "[--from]\n[0]\n[-o]\n[" + odd + "]\n");
    EXPECT_EQ(RunCommand("SLURM_ARRAY_TASK_ID=7 sh " + path).output, "[--from]\n[7]\n");
    // A number without a command must end in an error; a quiet success would look like a rendered
    // stretch.
    const CommandResult unknown = RunCommand("SLURM_ARRAY_TASK_ID=3 sh " + path);
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.output.find("no task 3"), std::string::npos) << unknown.output;
}

TEST(FarmJobScripts, QueueLinesReadBackAsTasks) {
    // Five lines go in and three tasks come out: the blank line and the stray message are skipped.
    // A job that is no array has N/A as its task and reads back as -1.
    const std::vector<QueuedTask> tasks =
        ParseQueue("1234|5|RUNNING\n1234|12|PENDING\n1240|N/A|PENDING\n\nsqueue: noise\n");
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].job, "1234");
    EXPECT_EQ(tasks[0].task, 5);
    EXPECT_EQ(tasks[0].state, "RUNNING");
    EXPECT_EQ(tasks[1].task, 12);
    EXPECT_EQ(tasks[2].job, "1240");
    EXPECT_EQ(tasks[2].task, -1);
}

TEST(FarmJobScripts, TheJobRecordKeepsPathsWithSpaces) {
    ScratchDir dir;
    std::string error;
    ASSERT_TRUE(RecordFarmJobs(dir.path.string(), {{false, "12", 3, "a part.mkv"}}, error));
    // The second call adds to the record and must keep the first entry, because the jobs of
    // several submissions are read back from one folder. A join has no stretch of its own, so its
    // task is -1.
    ASSERT_TRUE(RecordFarmJobs(dir.path.string(), {{true, "13", -1, "/my films/demo.mkv"}}, error));
    const std::vector<FarmJob> jobs = ReadFarmJobs(dir.path.string());
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_FALSE(jobs[0].join);
    EXPECT_EQ(jobs[0].id, "12");
    EXPECT_EQ(jobs[0].task, 3);
    EXPECT_EQ(jobs[0].target, "a part.mkv");
    EXPECT_TRUE(jobs[1].join);
    EXPECT_EQ(jobs[1].target, "/my films/demo.mkv");
}

TEST(FarmJobScripts, TheJobIdFillsTheOutcomeNameOnce) {
    // Text put in for the pattern must not be searched again: with the id %j a fresh search from
    // the start would find it for ever. In "%%j-%" the first percent sign is kept, the next two
    // characters are replaced, and the last sign, with no letter after it, stays.
    const struct {
        const char* pattern;
        const char* job;
        const char* path;
    } cases[] = {
        {"out-%j.txt", "1234", "out-1234.txt"},
        {"%j/%j", "7", "7/7"},
        {"out-%j.txt", "%j", "out-%j.txt"},  // an id that looks like the pattern
        {"%%j-%", "x%jx", "%x%jx-%"},
        {"plain", "1", "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandJobId(c.pattern, c.job), c.path) << c.pattern;

    // The join as the job runs it, with that id: it ends, and says how.
    ScratchDir dir;
    // An endless replacement would be stopped by timeout, which exits with 124, so it fails the
    // test and does not hang it. The expected status is 1 because no parts exist to join.
    const CommandResult run =
        RunCommand("cd '" + dir.path.string() + "' && SLURM_JOB_ID=%j timeout 20 " +
                   CAPTURE_FARM_EXE + " join -o film.mkv --size 16x16 --to 1 --job-outcome 'out-%j.txt'");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(ReadAll(dir.File("out-%j.txt")), "1\n");
}

// --- the command line ---------------------------------------------------------

TEST(FarmOptions, BadCommandLinesAreRefusedWithTheReason) {
    // Several rows put an option where a value is due. Taking it as the value would create a film
    // named -h or a folder named --wait and lose the option without a word.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "--output is required"},
        {{"-o", "demo.avi"}, "must end in .mp4"},
        {{"-o", "demo.mp4", "--size", "161x96"}, "even width"},
        {{"-o", "demo.mkv", "--fps", "0"}, "--fps"},
        {{"-o", "demo.mkv", "--stretch", "-1"}, "--stretch wants a number of seconds above 0"},
        {{"-o", "demo.mkv", "--stretch", "soon"}, "--stretch wants"},
        {{"-o", "demo.mkv", "--", "--array=1-3"}, "--array=1-3 is capture-farm's to set"},
        {{"-o", "demo.mkv", "--", "-d", "afterok:4"}, "-d is capture-farm's to set"},
        {{"status", "-o", "demo.mkv", "--wait"}, "--wait and sbatch options go with a submission"},
        {{"-o", "demo.mkv", "--bogus"}, "unknown option '--bogus'"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-o", "-h"}, "--output needs a file name, not the option '-h'"},
        {{"-o", "--size", "16x16"}, "--output needs a file name, not the option '--size'"},
        {{"-o", "demo.mkv", "--parts", "--wait"}, "--parts needs a folder name, not the option '--wait'"},
        {{"-o", "demo.mkv", "status"}, "unexpected argument 'status'"},
    };
    for (const auto& [args, reason] : cases) {
        FarmOptions o;
        std::string text;
        EXPECT_FALSE(Parse(args, o, text)) << reason;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
    }
}

// The program itself: a refusal is one line after its name and status 2, and
// nothing is made, not even the parts folder.
TEST(FarmOptions, TheProgramRefusesBadCommandLinesWithStatusTwoAndWritesNothing) {
    struct Case {
        const char* args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"-o -h", 2, "capture-farm: --output needs a file name, not the option '-h'"},
        {"-o demo.mkv --stretch 0", 2, "capture-farm: --stretch wants a number of seconds above 0"},
        // Stretches beyond counting in frames: each form refuses them at once.
        {"-o demo.mkv --stretch 1e300", 2, "--stretch wants a number of seconds above 0, up to 86400"},
        {"status -o demo.mkv --stretch 1e18", 2, "--stretch wants a number of seconds above 0"},
        {"join -o demo.mkv --stretch 86400.5", 2, "--stretch wants a number of seconds above 0"},
        {"status -o demo.mkv --wait", 2, "capture-farm: --wait and sbatch options go with a submission"},
        {"--help", 0, "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ScratchDir dir;
        const CommandResult run =
            RunCommand("cd '" + dir.path.string() + "' && " + CAPTURE_FARM_EXE + " " + c.args);
        EXPECT_EQ(run.exitCode, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // The program runs inside an empty folder with relative names, so anything it made would
        // be listed here. That holds for --help as well.
        EXPECT_EQ(Names(dir.path), std::vector<std::string>{});
    }
}

TEST(FarmOptions, EveryTaskTakesTheCaptureOptionsPassedOnAsGiven) {
    FarmOptions o;
    std::string text;
    ASSERT_TRUE(Parse({"-o", "demo.mkv", "--song", "tunes/my.song", "--scenes=my.hlsl", "--fps", "12",
                     "--to", "2", "--stretch", "1"},
                    o, text))
        << text;
    FarmPlan plan;
    ASSERT_TRUE(PlanFarm(o.capture, o.stretchSeconds, o.partsDir, plan, text)) << text;
    ASSERT_EQ(plan.stretches.size(), 2u);
    // The task's words go back through capture's own parser, so the test sees what the task will
    // see and does not depend on how the options are spelled or ordered.
    const CaptureOptions task = VideoOptions(CaptureArguments(plan, plan.stretches[1]));
    // Files named as the submitter saw them, wherever the task starts.
    EXPECT_EQ(task.songPath, (fs::current_path() / "tunes/my.song").string());
    EXPECT_EQ(task.scenesPath, (fs::current_path() / "my.hlsl").string());
    EXPECT_EQ(task.fps, 12);
    EXPECT_EQ(task.output, plan.stretches[1].part);
    // Stretch 1 starts at frame 12, which at 12 fps is exactly 1 s and has an exact double, so
    // plain equality is right here.
    EXPECT_EQ(task.fromSeconds, 1.0);
}

TEST(FarmOptions, TheJoinJobPlansExactlyWhatWasSubmitted) {
    FarmOptions submit;
    std::string text;
    ASSERT_TRUE(Parse({"-o", "out/demo.mp4", "--size=320x180", "--fps", "24", "--from", "1.5",
                     "--to", "9", "--stretch", "2.5", "--wait", "--", "--time=10", "-p", "gpu"},
                    submit, text))
        << text;
    EXPECT_EQ(submit.form, FarmForm::Submit);
    EXPECT_TRUE(submit.wait);
    EXPECT_EQ(submit.sbatchOptions, (std::vector<std::string>{"--time=10", "-p", "gpu"}));
    EXPECT_EQ(submit.output, (fs::current_path() / "out/demo.mp4").string());
    EXPECT_EQ(submit.partsDir, (fs::current_path() / "out/demo.parts").string());

    std::vector<std::string> joinArgs = {"join"};
    // The join job knows only these words and plans afresh from them. Any option that shapes the
    // plan must therefore be among them, or the join would look for parts that no task wrote.
    joinArgs.insert(joinArgs.end(), submit.passOn.begin(), submit.passOn.end());
    FarmOptions join;
    ASSERT_TRUE(Parse(joinArgs, join, text)) << text;
    EXPECT_EQ(join.form, FarmForm::Join);
    EXPECT_EQ(join.output, submit.output);
    FarmPlan a, b;
    std::string error;
    ASSERT_TRUE(PlanFarm(submit.capture, submit.stretchSeconds, submit.partsDir, a, error));
    ASSERT_TRUE(PlanFarm(join.capture, join.stretchSeconds, join.partsDir, b, error));
    // The loop below indexes both lists with one counter, so unequal lengths must end the test
    // here. Stretches of 2.5 s at 24 fps are 60 frames, so inner ends are multiples of 60 although
    // the range starts at frame 36; losing --from or --stretch on the way would change the parts.
    ASSERT_EQ(a.stretches.size(), b.stretches.size());
    for (size_t i = 0; i < a.stretches.size(); ++i) {
        EXPECT_EQ(a.stretches[i].part, b.stretches[i].part);
        EXPECT_EQ(a.stretches[i].frames.first, b.stretches[i].frames.first);
    }
    EXPECT_EQ(b.width, 320);
    EXPECT_EQ(join.capture.videoKind, VideoKind::H264Aac);
}

}  // namespace
