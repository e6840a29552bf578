// The studio's pieces that need no window: where its keys take the song, the
// music values of a position however the player got there, what the title
// tells capture, and how a save of a watched file is noticed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "host/music_values.h"
#include "tests/float_bits.h"
#include "tests/test_files.h"
#include "tools/studio/file_watch.h"
#include "tools/studio/studio_timeline.h"

namespace {

constexpr int FPS = CAPTURE_FRAME_RATE;

// capture's documented rule for --still SECONDS: the first frame whose time
// k / fps is at or after it, a millionth of a frame absorbing decimal error.
int64_t CaptureStillFrame(double seconds, int fps) { return static_cast<int64_t>(std::ceil(seconds * fps - 1e-6)); }

// "studio 12.345 s | ..." -> 12.345
double TitleSeconds(const std::string& title) { return std::atof(title.c_str() + std::strlen("studio ")); }

TEST(StudioTimeline, KeysLandOnCaptureFramesInsideTheSong) {
    const uint32_t last = LastFramePosition(FPS);
    struct Case {
        const char* what;
        uint32_t got;
        uint32_t want;
    };
    const Case cases[] = {
        {"5 s on from a frame", SeekBy(95 * SAMPLE_RATE, SHORT_SEEK_SAMPLES, FPS), 100 * SAMPLE_RATE},
        {"between frames: the frame before", SeekBy(1470 * 10 + 700, SHORT_SEEK_SAMPLES, FPS), 1470 * 160},
        {"back past the start", SeekBy(3 * SAMPLE_RATE, -int64_t{LONG_SEEK_SAMPLES}, FPS), 0},
        {"on past the end", SeekBy(170 * SAMPLE_RATE, LONG_SEEK_SAMPLES, FPS), last},
        {"the last frame is inside the song", last, 5399 * 1470},
        {"scene 1 starts on frame 0", SlotStart(0, FPS), 0},
        // Slot 1 begins at sample 1,322,880, between frames 899 and 900: its first picture is frame 900.
        {"scene 2 starts on its first frame", SlotStart(1, FPS), 900 * 1470},
        {"the second pass of scene 3", SlotStart(5, FPS), 4500 * 1470},
        {"at 24 fps too", SlotStart(1, 24), 720 * 1837 + 360},  // frame 720: round(720 * 44100 / 24) = 1,323,000
        {"a pause holds the frame before", FrameAtOrBefore(2941, FPS), 2940},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;

    // Slot boundaries: the first sample of a slot belongs to it, the song's end to the last.
    EXPECT_EQ(SlotAt(SCENE_SLOT_SAMPLES - 1), 0);
    EXPECT_EQ(SlotAt(SCENE_SLOT_SAMPLES), 1);
    EXPECT_EQ(SlotAt(SONG_SAMPLES), 5);
}

TEST(StudioTimeline, ALoopReturnsToTheFirstFrameOfTheSceneShown) {
    const Loop loop = LoopOverSlot(2 * SCENE_SLOT_SAMPLES + 12345, FPS);
    EXPECT_EQ(loop.start, SlotStart(2, FPS));
    EXPECT_EQ(loop.end, 3 * SCENE_SLOT_SAMPLES);
    EXPECT_EQ(PositionInLoop(loop, loop.end - 1), loop.end - 1);
    EXPECT_EQ(PositionInLoop(loop, loop.end), loop.start);
    EXPECT_EQ(PositionInLoop(Loop{}, loop.end), loop.end) << "no loop: played on";
    EXPECT_EQ(LoopOverSlot(SONG_SAMPLES, FPS).end, SONG_SAMPLES) << "the last scene loops at the song's end";
}

TEST(StudioTimeline, AJumpOutsideTheLoopEndsItAndOneInsideKeepsIt) {
    const Loop loop = LoopOverSlot(2 * SCENE_SLOT_SAMPLES + 12345, FPS);  // scene 3 of the first pass
    struct Case {
        const char* key;
        uint32_t to;
        bool kept;
    };
    const Case cases[] = {
        {"Left inside", SeekBy(loop.start + 10 * SAMPLE_RATE, -int64_t{SHORT_SEEK_SAMPLES}, FPS), true},
        {"the loop's own scene key", SlotStart(2, FPS), true},
        {"Left past its start", SeekBy(loop.start + SAMPLE_RATE, -int64_t{SHORT_SEEK_SAMPLES}, FPS), false},
        {"Shift+Right past its end", SeekBy(loop.start, LONG_SEEK_SAMPLES, FPS), false},
        {"Home", 0, false},
        {"another scene's key", SlotStart(4, FPS), false},
    };
    for (const Case& c : cases) {
        const Loop after = LoopAfterJump(loop, c.to);
        EXPECT_EQ(after.on, c.kept) << c.key;
        if (c.kept) {
            EXPECT_TRUE(after.start == loop.start && after.end == loop.end) << c.key;
        }
    }
    EXPECT_FALSE(LoopAfterJump(Loop{}, loop.start).on) << "a jump starts no loop";
}

TEST(StudioTimeline, TheTitleTimeOfAFrameGivesThatFrameToCapture) {
    // Rounded to the millisecond, frame 2 (0.0667 s) would read 0.067 and
    // capture would render frame 3.
    for (int fps : {30, 24, 60}) {
        for (int64_t k = 0; k < 400; ++k) {
            const std::string title = TitleText(CaptureFramePosition(k, fps), true, 0.04, Loop{}, "");
            ASSERT_EQ(CaptureStillFrame(TitleSeconds(title), fps), k) << fps << " fps: " << title;
        }
    }
    const std::string title =
        TitleText(CaptureFramePosition(3097, FPS), true, 0.0414, LoopOverSlot(3097 * 1470, FPS), "x.hlsl:3: error");
    EXPECT_EQ(title, "studio 103.233 s | scene 1, pass 2 | 41 ms | paused | loop 90.000-119.989 s | x.hlsl:3: error");
}

// An envelope record with levels that change row by row, and a flash now and then.
std::vector<float> SomeEnvelope() {
    std::vector<float> record((ENVELOPE_ROWS + 1) * ENVELOPE_ROW_WORDS, 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    for (uint32_t row = 0; row < ENVELOPE_ROWS; ++row) {
        record[row * ENVELOPE_ROW_WORDS + 2 * PHASE_INSTRUMENT] = level(random);
        record[row * ENVELOPE_ROW_WORDS + 2 * FLASH_INSTRUMENT] = row % 97 == 0 ? 0.9f : 0.5f * level(random);
    }
    return record;
}

void ExpectSameBits(const FrameConstants& a, const FrameConstants& b, uint32_t pos) {
    EXPECT_EQ(Bits(a.t), Bits(b.t)) << pos;
    EXPECT_EQ(Bits(a.e), Bits(b.e)) << pos;
    EXPECT_EQ(Bits(a.ee), Bits(b.ee)) << pos;
    EXPECT_EQ(Bits(a.x), Bits(b.x)) << pos;
}

TEST(StudioMusicValues, DependOnThePositionAloneNotOnThePathTaken) {
    const std::vector<float> record = SomeEnvelope();
    const EnvelopeSource whole = {record.data(), SONG_SAMPLES};
    MusicValues travelled = StartMusicValues(160, 96, FPS);
    std::mt19937 random(11);
    std::uniform_int_distribution<uint32_t> anywhere(0, SONG_SAMPLES);
    uint32_t pos = 0;
    for (int step = 0; step < 60; ++step) {
        // Play on a little, or jump anywhere (back as well as ahead).
        pos = step % 3 == 0 ? anywhere(random) : std::min(pos + 700 * (step % 5), SONG_SAMPLES);
        FrameConstants got{}, want{};
        const int scene = MusicValuesAt(travelled, whole, pos, got);
        MusicValues fresh = StartMusicValues(160, 96, FPS);
        EXPECT_EQ(scene, MusicValuesAt(fresh, whole, pos, want));
        ExpectSameBits(got, want, pos);
    }
}

TEST(StudioMusicValues, AtACaptureFrameAreTheFrameUpdateOverEveryFrameFromTheStart) {
    const std::vector<float> record = SomeEnvelope();
    const int64_t frame = 2999;
    FrameConstants want{};
    want.x = 160;
    want.y = 96;
    FrameState state{};
    int wantScene = 0;
    for (int64_t k = 0; k <= frame; ++k) {
        const uint32_t at = CaptureFramePosition(k, FPS);
        const EnvelopeLevels levels = ReadEnvelopeLevelsFrom(record.data(), SONG_SAMPLES, at);
        wantScene = UpdateFrame(want, state, at, levels.L4, levels.L5);
    }
    MusicValues values = StartMusicValues(160, 96, FPS);
    FrameConstants got{};
    EXPECT_EQ(MusicValuesAt(values, {record.data(), SONG_SAMPLES}, CaptureFramePosition(frame, FPS), got), wantScene);
    ExpectSameBits(got, want, CaptureFramePosition(frame, FPS));
    EXPECT_GT(got.e, 0.0f);
}

TEST(StudioMusicValues, RowsNotYetRenderedAreNotKept) {
    const std::vector<float> record = SomeEnvelope();
    const uint32_t pos = 60 * SAMPLE_RATE;
    MusicValues early = StartMusicValues(160, 96, FPS);
    FrameConstants before{}, after{}, fresh{};
    MusicValuesAt(early, {record.data(), 10 * SAMPLE_RATE}, pos, before);  // only 10 s rendered
    MusicValuesAt(early, {record.data(), SONG_SAMPLES}, pos, after);
    MusicValues whole = StartMusicValues(160, 96, FPS);
    MusicValuesAt(whole, {record.data(), SONG_SAMPLES}, pos, fresh);
    ExpectSameBits(after, fresh, pos);
    EXPECT_NE(Bits(before.e), Bits(after.e)) << "the levels past the rendered part count once they are there";
}

// FileSaved looked at until it reports, at most `looks` times.
bool SavedWithin(FileWatch& watch, int looks) {
    for (int i = 0; i < looks; ++i)
        if (FileSaved(watch)) return true;
    return false;
}

TEST(StudioFileWatch, NoticesASaveInPlaceAndThroughARenameOnceTheFileHoldsStill) {
    ScratchDir dir;
    const std::string path = dir.File("scenes.hlsl");
    WriteAll(path, "first");
    FileWatch watch = WatchFile(path);
    EXPECT_FALSE(SavedWithin(watch, 3)) << "nothing saved yet";

    WriteAll(path, "second, in place");
    EXPECT_FALSE(FileSaved(watch)) << "reported at the first look, while it may still be written";
    EXPECT_TRUE(FileSaved(watch));
    EXPECT_FALSE(SavedWithin(watch, 3)) << "one save, reported once";

    // An editor's save: a new file under another name, renamed over the old.
    const std::string temporary = dir.File(".scenes.hlsl.swp");
    WriteAll(temporary, "third, by rename");
    std::filesystem::rename(temporary, path);
    EXPECT_TRUE(SavedWithin(watch, 2));

    // Between an editor's delete and its rename there is no file: nothing to take.
    std::filesystem::remove(path);
    EXPECT_FALSE(SavedWithin(watch, 3));
    WriteAll(path, "fourth, after a delete");
    EXPECT_TRUE(SavedWithin(watch, 2));

    // A save in place first cuts the file short: while it is empty there is nothing to take.
    std::filesystem::resize_file(path, 0);
    EXPECT_FALSE(SavedWithin(watch, 3));
    WriteAll(path, "fifth");
    EXPECT_TRUE(SavedWithin(watch, 2));
}

// A file deleted or emptied for good is reported, once, so that its reader can
// say what became of it; for less than FILE_GONE_LOOKS looks it is a save under way.
TEST(StudioFileWatch, AFileDeletedOrEmptiedForGoodIsReportedOnce) {
    ScratchDir dir;
    const std::string path = dir.File("song.song");
    for (const char* change : {"emptied", "deleted"}) {
        SCOPED_TRACE(change);
        WriteAll(path, "a song");
        FileWatch watch = WatchFile(path);
        if (std::string(change) == "emptied") {
            std::filesystem::resize_file(path, 0);
        } else {
            std::filesystem::remove(path);
        }
        EXPECT_FALSE(SavedWithin(watch, FILE_GONE_LOOKS - 1));
        EXPECT_TRUE(SavedWithin(watch, 2));
        EXPECT_FALSE(SavedWithin(watch, FILE_GONE_LOOKS + 2)) << "reported again";
    }
}

}  // namespace
