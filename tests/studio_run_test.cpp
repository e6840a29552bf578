// The real studio on a private X server with SDL's disk audio device: keys by
// xdotool, the picture grabbed from the screen, the title read from the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "song/song.h"
#include "song/song_file.h"
#include "song/song_text.h"
#include "tests/studio_run_util.h"

namespace {

using studio_run::IsPlain;
using studio_run::Picture;
using studio_run::StudioRun;

// The newest `frames` stereo frames the device has played into `path`.
std::vector<float> NewestFrames(const std::string& path, size_t frames) {
    const std::string bytes = ReadAll(path);
    const size_t want = std::min(bytes.size() / 8, frames) * 8;
    std::vector<float> values(want / 4);
    std::memcpy(values.data(), bytes.data() + (bytes.size() / 8 * 8 - want), want);
    return values;
}

bool AllSilent(const std::vector<float>& samples) {
    for (float s : samples)
        if (s != 0.0f) return false;
    return !samples.empty();
}

TEST_F(StudioRun, ASoughtAndPausedPictureIsCapturesStillAndPauseHoldsBothClocks) {
    Start({"--from", "95"}, 160, 96);
    ASSERT_GE(TitleSeconds(), 95.0) << Title();
    Key("Right");
    ASSERT_TRUE(WaitForTitle(30, [](const std::string& t) { return std::atof(t.c_str() + 7) >= 100.0; })) << Title();
    Key("space");
    ASSERT_TRUE(WaitForTitle(30, [](const std::string& t) { return t.find("| paused") != std::string::npos; }))
        << Title();
    const std::string paused = Title();
    const double seconds = TitleSeconds();
    ASSERT_LT(seconds, 110.0) << paused;
    const Picture shown = Grab();
    EXPECT_EQ(DifferenceFromStill(shown, seconds), 0u) << "the paused picture is not capture's still: " << paused;

    // Paused, neither the sound's position nor the picture moves.
    const size_t audioBefore = ReadAll(AudioFile()).size();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Title(), paused);
    EXPECT_EQ(Grab().rgb, shown.rgb);
    EXPECT_GT(ReadAll(AudioFile()).size(), audioBefore) << "the audio device stopped: the test shows nothing";
    EXPECT_TRUE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 2))) << "the paused device played song";

    // Played on, both go on from there.
    Key("space");
    ASSERT_TRUE(WaitForTitle(20, [&](const std::string& t) { return std::atof(t.c_str() + 7) > seconds + 0.5; }))
        << Title();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 4))) << "no song after resuming";
}

// A side that is not a multiple of 16: capture pads and crops, the window is drawn to its edges.
TEST_F(StudioRun, APausedPictureOfAnyWidthAndHeightIsCapturesStill) {
    Start({"--from", "95"}, 100, 50);
    Key("space");
    ASSERT_TRUE(WaitForTitle(30, [](const std::string& t) { return t.find("| paused") != std::string::npos; }))
        << Title();
    EXPECT_EQ(DifferenceFromStill(Grab(), TitleSeconds()), 0u) << Title();
}

TEST_F(StudioRun, TheLoopReturnsToTheStartOfTheSceneShownAndEscapeEndsTheRun) {
    // Scene 3 of the first pass runs from 60 s to 89.99 s.
    Start({"--from", "88"}, 64, 48);
    Key("l");
    ASSERT_TRUE(WaitForTitle(20, [](const std::string& t) {
        return t.find("| loop 60.000-89.991 s") != std::string::npos;
    })) << Title();
    ASSERT_TRUE(WaitForTitle(20, [](const std::string& t) {
        const double s = std::atof(t.c_str() + 7);
        return s >= 60.0 && s < 70.0;
    })) << "did not return to the scene's start: " << Title();
    EXPECT_NE(Title().find("scene 3, pass 1"), std::string::npos) << Title();

    Key("Escape");
    EXPECT_EQ(host_run::WaitExit(studio, 15), 0) << Log();
}

// HLSL that paints every pixel one colour, in all three entry points (P1 in
// its own colour where one is given). Line 1 declares, lines 2 to 4 are P1 to P3.
std::string PlainScenes(const char* colour, const char* p1 = nullptr, const char* afterP2 = "") {
    std::string text = "float t,x,y,e,ee;RWTexture2D<float4> w;\n";
    for (const char* entry : {"P1", "P2", "P3"}) {
        const char* c = (p1 != nullptr && std::string(entry) == "P1") ? p1 : colour;
        text += std::string("[numthreads(16,16,1)]void ") + entry +
                "(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(" + c + ",1)" +
                (std::string(entry) == "P2" ? afterP2 : "") + ";}\n";
    }
    return text;
}

TEST_F(StudioRun, TakesEachGoodSaveOfTheSceneFileAndKeepsThePictureThroughATypo) {
    const std::string scenes = dir.File("scenes.hlsl");
    WriteAll(scenes, PlainScenes("0,0,1"));
    Start({"--scenes", scenes}, 64, 48);
    EXPECT_TRUE(IsPlain(Grab(), 0, 0, 255)) << "the scene file's own picture";

    const auto showsWithin = [&](double seconds, uint8_t r, uint8_t g, uint8_t b) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end)
            if (IsPlain(Grab(), r, g, b)) return true;
        return false;
    };
    WriteAll(scenes, PlainScenes("1,0,0"));
    EXPECT_TRUE(showsWithin(3, 255, 0, 0)) << "the saved red scenes are not shown:\n" << Log();

    // A typo on line 3: the message names the file and the line, the red picture stays.
    WriteAll(scenes, PlainScenes("0,1,0", nullptr, "+"));
    ASSERT_TRUE(WaitForLog(20, "ERROR: " + scenes + ":3:")) << Log();
    EXPECT_NE(Log().find("not taken"), std::string::npos) << Log();
    EXPECT_TRUE(WaitForTitle(5, [&](const std::string& t) { return t.find(scenes + ":3:") != std::string::npos; }))
        << Title();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(IsPlain(Grab(), 255, 0, 0)) << "the last good scenes did not play on";
    EXPECT_EQ(host_run::WaitExit(studio, 0), -1) << "a typo ended the run";

    // An editor's save: a temporary file renamed over the scene file. Only P1
    // (the scene of the first 30 s, being shown) changes, so only its shader is
    // made again.
    const std::string temporary = dir.File(".scenes.hlsl.tmp");
    WriteAll(temporary, PlainScenes("1,0,0", "1,1,1"));
    std::filesystem::rename(temporary, scenes);
    EXPECT_TRUE(showsWithin(3, 255, 255, 255)) << Title() << "\n" << Log();
    const std::string log = Log();
    const std::string taken = log.substr(log.rfind("scenes taken"));
    EXPECT_NE(taken.find("P1 compiled in"), std::string::npos) << taken;
    EXPECT_NE(taken.find("s, pipeline"), std::string::npos) << "P1 was not made again: " << taken;
    EXPECT_NE(taken.find("s, unchanged; P3 compiled in"), std::string::npos) << "P2 was made again: " << taken;
    EXPECT_NE(taken.find("s, unchanged)"), std::string::npos) << "P3 was made again: " << taken;
    EXPECT_TRUE(WaitForTitle(5, [](const std::string& t) { return t.find(":3:") == std::string::npos; }))
        << "the typo is still reported: " << Title();
}

// Meanwhile keys are answered, and Escape ends the run.
TEST_F(StudioRun, KeysAndEscapeAreAnsweredWhileASavedSceneIsBeingBuilt) {
    // The driver's cache of compiled shaders would make any build after the first quick.
    moreEnvironment = {"MESA_SHADER_CACHE_DISABLE=true"};
    const std::string scenes = dir.File("scenes.hlsl");
    WriteAll(scenes, PlainScenes("0,0,1"));
    Start({"--scenes", scenes}, 64, 48);
    WriteAll(scenes, SlowScenes());
    const auto compiling = [](const std::string& t) { return t.find("| compiling the scenes") != std::string::npos; };
    ASSERT_TRUE(WaitForTitle(30, compiling)) << Title() << "\n" << Log();

    Key("space");
    EXPECT_TRUE(WaitForTitle(5, [&](const std::string& t) {
        return compiling(t) && t.find("| paused") != std::string::npos;
    })) << "Space not answered: " << Title();

    Key("Escape");
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ(host_run::WaitExit(studio, 10), 0) << Log();
    std::fprintf(stderr, "Escape ended the run after %.2f s\n",
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count());
    EXPECT_EQ(Log().find("scenes taken"), std::string::npos) << "the build was over: the test shows nothing";
}

// Escape is answered at start too, while a scene file's shaders take the driver seconds to make.
TEST_F(StudioRun, EscapeEndsTheRunWhileTheScenesCompileAtStart) {
    moreEnvironment = {"MESA_SHADER_CACHE_DISABLE=true"};
    const std::string scenes = dir.File("scenes.hlsl");
    WriteAll(scenes, SlowScenes());
    Launch({"--scenes", scenes}, 64, 48);
    ASSERT_TRUE(WaitForTitle(30, [](const std::string& t) { return t == "studio: compiling the scenes"; }))
        << Title() << "\n" << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Key("Escape");
    const auto pressed = std::chrono::steady_clock::now();
    EXPECT_EQ(host_run::WaitExit(studio, 10), 0) << Log();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - pressed).count();
    std::fprintf(stderr, "Escape ended the run after %.2f s\n", seconds);
    EXPECT_LT(seconds, 1.0) << "Escape waited for the scenes";
    EXPECT_EQ(Log().find("studio: " + scenes + ": scenes taken"), std::string::npos) << "the compile was over";
}

// Before the first frame the title says what is being waited for; a key that
// jumps out of the loop ends it.
TEST_F(StudioRun, TheTitleSaysWhatIsGoingOnAndAJumpOutOfTheLoopEndsIt) {
    const std::string scenes = dir.File("scenes.hlsl");
    WriteAll(scenes, PlainScenes("0,0,1"));
    Start({"--scenes", scenes, "--from", "150"}, 64, 48);  // the song is rendered up to 150 s first: seconds
    const auto rendering = std::find(titles.begin(), titles.end(), "studio: rendering the song up to 150.000 s");
    ASSERT_NE(rendering, titles.end()) << testing::PrintToString(titles);
    EXPECT_EQ(std::find(rendering, titles.end(), "studio: compiling the scenes"), titles.end())
        << "compiling again after: " << testing::PrintToString(titles);

    Key("l");
    ASSERT_TRUE(WaitForTitle(20, [](const std::string& t) { return t.find("| loop 150.000-") != std::string::npos; }))
        << Title();
    Key("1");
    const auto atTheStartUnlooped = [](const std::string& t) {
        return std::atof(t.c_str() + 7) < 30.0 && t.find("| loop") == std::string::npos;
    };
    ASSERT_TRUE(WaitForTitle(20, atTheStartUnlooped)) << Title();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(atTheStartUnlooped(Title())) << "went back into the loop: " << Title();
}

// Scene files that compile but that the device or the renderer cannot run, at
// start and saved: each is refused with a message naming the file and the
// reason, and the scenes shown before play on. So are an emptied and a deleted file.
TEST_F(StudioRun, AScenesFileThatCannotRunIsRefusedAndTheLastGoodScenesPlayOn) {
    const std::string scenes = dir.File("scenes.hlsl");
    const auto withP2 = [](const std::string& p2) {
        std::string text = PlainScenes("0,0,1");
        const size_t begin = text.find("[numthreads(16,16,1)]void P2");
        return text.replace(begin, text.find('\n', begin) - begin, p2);
    };
    // The driver crashed on this one.
    const std::string returns =
        withP2("[numthreads(16,16,1)]float P2(uint3 v:sv_dispatchthreadid){w[v.xy]=1;return 1;}");
    WriteAll(scenes, returns);
    Start({"--scenes", scenes}, 64, 48);
    EXPECT_TRUE(WaitForLog(10, "ERROR: " + scenes + ": P2: the entry point returns a value")) << Log();
    EXPECT_NE(Log().find("the built-in scenes play"), std::string::npos) << Log();

    WriteAll(scenes, PlainScenes("0,0,1"));
    ASSERT_TRUE(WaitForLog(20, "scenes taken")) << Log();
    std::string ifs;
    for (int i = 0; i < 1000; ++i) ifs += "if(t>1){s+=1;";
    ifs += std::string(1000, '}');
    struct Save {
        const char* what;
        std::string text;  // "-": the file is deleted
        std::string says;
    };
    const Save saves[] = {
        {"a returned value", returns, "ERROR: " + scenes + ": P2: the entry point returns a value"},
        {"a thread group of 8x8", withP2("[numthreads(8,8,1)]void P2(uint3 v:sv_dispatchthreadid){w[v.xy]=1;}"),
         "ERROR: " + scenes + ": P2: thread group 8x8x1"},
        // A crash in the compiler, and in the driver, that no check saw before; and minutes of validation.
        {"nested 4000 deep", withP2("[numthreads(16,16,1)]void P2(uint3 v:sv_dispatchthreadid){w[v.xy]=" +
                                    std::string(4000, '(') + "1" + std::string(4000, ')') + ";}"),
         "ERROR: " + scenes + ": P1: the compiler ran out of stack"},  // P1's compile parses the whole text
        {"a copy of the picture",
         withP2("[numthreads(16,16,1)]void P2(uint3 v:sv_dispatchthreadid){RWTexture2D<float4> l=w;l[v.xy]=1;}"),
         "ERROR: " + scenes + ": P2: 'l' holds a copy of a resource"},
        {"ifs nested 1000 deep", withP2("[numthreads(16,16,1)]void P2(uint3 v:sv_dispatchthreadid){float s=0;" +
                                        ifs + "w[v.xy]=s;}"),
         "ERROR: " + scenes + ": P2: compiling it took more than 2 s of processor time"},
        {"emptied", "", "scene file " + scenes + ": is empty"},
        {"deleted", "-", "scene file " + scenes + ": cannot open it"},
    };
    for (const Save& save : saves) {
        SCOPED_TRACE(save.what);
        const size_t logBefore = Log().size();
        if (save.text == "-") {
            std::filesystem::remove(scenes);
        } else {
            WriteAll(scenes, save.text);
        }
        const auto said = [&] { return Log().find(save.says, logBefore) != std::string::npos; };
        for (int i = 0; i < 100 && !said(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(said()) << Log().substr(logBefore);
        EXPECT_TRUE(WaitForTitle(5, [&](const std::string& t) { return t.find(scenes) != std::string::npos; }))
            << "the title does not name the file: " << Title();
        EXPECT_TRUE(IsPlain(Grab(), 0, 0, 255)) << "the last good scenes did not play on";
        EXPECT_EQ(host_run::WaitExit(studio, 0), -1) << "the run ended";
    }
}

// The built-in song with every pattern row "release": no note ever sounds.
SongFile SilentSong() {
    SongFile song;
    song.patternTable.assign(size_t{BuiltInSong.patternCount} * PATTERN_ROWS, 0);
    song.patternLists.assign(BuiltInSong.patternLists,
                             BuiltInSong.patternLists + INSTRUMENT_COUNT * PATTERN_LIST_LENGTH);
    song.instructions.assign(BuiltInSong.instructions, BuiltInSong.instructions + BuiltInSong.instructionBytes);
    song.params.assign(BuiltInSong.params, BuiltInSong.params + BuiltInSong.paramBytes);
    song.delayTimes.assign(BuiltInSong.delayTimes, BuiltInSong.delayTimes + BuiltInSong.delayTimeCount);
    song.song = {song.patternTable.data(), BuiltInSong.patternCount, song.patternLists.data(), song.instructions.data(),
                 BuiltInSong.instructionBytes, song.params.data(), BuiltInSong.paramBytes, song.delayTimes.data(),
                 BuiltInSong.delayTimeCount};
    return song;
}

// Saves a song file as an editor does: the whole file under another name, then a rename.
static void SaveSong(const std::string& path, const SongData& song) {
    const std::vector<uint8_t> bytes = EncodeSongFile(song);
    WriteAll(path + ".new", std::string(bytes.begin(), bytes.end()));
    std::filesystem::rename(path + ".new", path);
}

TEST_F(StudioRun, ASongSaveWithAFaultKeepsTheSongAndAGoodOneIsSwappedInWhereItPlays) {
    const std::string tune = dir.File("tune.song");
    SaveSong(tune, BuiltInSong);
    Start({"--song", tune, "--from", "20"}, 64, 48);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 4))) << "the song is not heard";

    // A damaged file: the checker's line, and the song plays on.
    std::string damaged = ReadAll(tune);
    damaged.resize(damaged.size() / 2);
    WriteAll(tune, damaged);
    ASSERT_TRUE(WaitForLog(10, "studio: ")) << Log();
    SongFile ignored;
    std::string checker;
    ASSERT_FALSE(ParseSongFile(reinterpret_cast<const uint8_t*>(damaged.data()), damaged.size(), &ignored, &checker));
    EXPECT_NE(Log().find("studio: song file " + tune + ": " + checker + "\n"), std::string::npos) << Log();
    EXPECT_TRUE(WaitForTitle(5, [&](const std::string& t) { return t.find(checker) != std::string::npos; }))
        << Title();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 4))) << "the old song stopped";

    // A good one (silent) is rendered and swapped in at the position reached.
    const double before = TitleSeconds();
    const SongFile silent = SilentSong();
    SaveSong(tune, silent.song);
    ASSERT_TRUE(WaitForLog(60, "song taken")) << Log();
    const double after = TitleSeconds();
    EXPECT_GE(after, before) << "the new song did not start where the old one was";
    EXPECT_LT(after, before + 60);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 4))) << "the old song still plays";
    EXPECT_TRUE(WaitForTitle(5, [&](const std::string& t) { return t.find(checker) == std::string::npos; }))
        << "the fault is still reported: " << Title();
}

std::string TextOf(const SongData& song) {
    std::string text, error;
    EXPECT_TRUE(WriteSongText(song, text, &error)) << error;
    return text;
}

// A song as text, changed in an editor: a save with a typo keeps the song
// playing and says where the typo is, in the title and on stderr, as a scene
// error does; a good save is heard where the song plays, once the render has
// got there, before it is whole.
TEST_F(StudioRun, ATextSongTypoKeepsTheSongPlayingAndAGoodSaveIsHeardWhereItPlays) {
    const std::string tune = dir.File("tune.txt");
    WriteAll(tune, TextOf(BuiltInSong));
    Start({"--song", tune, "--from", "20"}, 64, 48);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 4))) << "the text song is not heard";

    const std::string silent = TextOf(SilentSong().song);
    std::string typo = silent;
    const size_t at = typo.find("osc-trisaw");
    typo.replace(at, 10, "osc-trisw");
    const std::string place = tune + ":" + std::to_string(1 + std::count(typo.begin(), typo.begin() + long(at), '\n')) +
                              ":" + std::to_string(at - typo.rfind('\n', at)) + ":";
    WriteAll(tune + ".new", typo);
    std::filesystem::rename(tune + ".new", tune);
    ASSERT_TRUE(WaitForLog(10, "studio: " + place + " unknown unit 'osc-trisw'; expected ")) << Log();
    EXPECT_TRUE(WaitForTitle(5, [&](const std::string& t) { return t.find(place) != std::string::npos; }))
        << Title();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_FALSE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 4))) << "the song in use stopped";

    const double before = TitleSeconds();
    WriteAll(tune + ".new", silent);
    std::filesystem::rename(tune + ".new", tune);
    ASSERT_TRUE(WaitForLog(60, "rendered whole")) << Log();
    const std::string log = Log();
    const size_t taken = log.find(tune + ": song taken, heard from ");
    ASSERT_NE(taken, std::string::npos) << log;
    const std::string line = log.substr(taken, log.find('\n', taken) - taken);
    std::fprintf(stderr, "%s\n", line.c_str());
    const double heardFrom = std::atof(line.c_str() + tune.size() + 25);
    const size_t renderAt = line.find("with the render at ");
    ASSERT_NE(renderAt, std::string::npos) << line;
    EXPECT_GE(heardFrom, before) << line;
    EXPECT_LT(std::atof(line.c_str() + renderAt + 19), static_cast<double>(SONG_SAMPLES) / SAMPLE_RATE - 1)
        << "not heard before the render was whole: " << line;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 4))) << "the saved song is not heard";
    EXPECT_TRUE(WaitForTitle(5, [&](const std::string& t) { return t.find(place) == std::string::npos; }))
        << "the typo is still reported: " << Title();
}

// A song that drives the synthesizer to NaN (an unstable filter from 30 s on)
// is refused with its one line, at start and saved, and the song in use plays on.
TEST_F(StudioRun, ASongWhoseSoundIsNotANumberIsRefusedAndTheSongInUsePlaysOn) {
    const std::string tune = dir.File("tune.song");
    const std::string unstable = ReadAll(std::string(SONG_CORPUS_DIR) + "/unstable-filter.song");
    ASSERT_FALSE(unstable.empty());
    WriteAll(tune, unstable);
    Start({"--song", tune, "--from", "20"}, 64, 48);
    const std::string refusal = "studio: song file " + tune + ": its sound is not a number from 0:30.00 on";
    EXPECT_NE(Log().find(refusal), std::string::npos) << Log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_FALSE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 4))) << "the built-in song is not heard";

    SaveSong(tune, SilentSong().song);
    ASSERT_TRUE(WaitForLog(60, "song taken")) << Log();
    const size_t logBefore = Log().size();
    WriteAll(tune + ".new", unstable);
    std::filesystem::rename(tune + ".new", tune);
    const auto refused = [&] { return Log().find(refusal, logBefore) != std::string::npos; };
    for (int i = 0; i < 600 && !refused(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(refused()) << Log().substr(logBefore);
    EXPECT_TRUE(WaitForTitle(5, [](const std::string& t) { return t.find("not a number") != std::string::npos; }))
        << Title();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 2))) << "the silent song in use did not play on";
    EXPECT_EQ(host_run::WaitExit(studio, 0), -1) << "the run ended";

    // Emptied for good, the file is told to be empty.
    WriteAll(tune, "");
    EXPECT_TRUE(WaitForLog(5, "studio: song file " + tune + ": empty file")) << Log();
}

// A save is rendered into the synthesizer's own buffer: meanwhile the song in
// use is heard from a copy of itself, not from the buffer being written again.
TEST_F(StudioRun, TheSongInUsePlaysOnWhileASavedOneRenders) {
    const std::string tune = dir.File("tune.song");
    SaveSong(tune, BuiltInSong);
    Start({"--song", tune, "--from", "20"}, 64, 48);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const SongFile silent = SilentSong();
    SaveSong(tune, silent.song);
    // The studio says "song taken" before the silent song can be heard, and a
    // busy machine may delay any step by seconds: a look counts only when the
    // log still lacks that line after the sound was read. The song itself
    // never rests for a tenth of a second, so a silent look is the song in
    // use gone quiet while the new one renders. A render on a busy machine may
    // take minutes.
    int looks = 0, silentLooks = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < end) {
        const bool silence = AllSilent(NewestFrames(AudioFile(), SAMPLE_RATE / 10));
        if (Log().find("song taken") != std::string::npos) break;
        silentLooks += silence;
        ++looks;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_NE(Log().find("song taken"), std::string::npos) << Log();
    if (looks < 3) GTEST_SKIP() << "the save rendered too fast to be heard meanwhile";
    EXPECT_EQ(silentLooks, 0) << "silence in " << silentLooks << " of " << looks << " looks during the render";
}

}  // namespace
