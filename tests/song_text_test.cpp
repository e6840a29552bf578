// Song text: exact both ways for the built-in song and every song fixture, one
// canonical spelling, each fault pointed at its line and column with what was
// expected, and a note changed in the text heard from its time on, not before.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "song/song.h"
#include "song/song_file.h"
#include "song/song_text.h"
#include "synth/synth.h"
#include "tests/rendered_sound.h"
#include "tests/test_files.h"

namespace {

std::string TextOf(const SongData& song) {
    std::string text, error;
    // A function that returns a value cannot use ASSERT, so a failed write is recorded here and
    // the caller goes on with whatever text there is.
    EXPECT_TRUE(WriteSongText(song, text, &error)) << error;
    return text;
}

TEST(SongText, ConvertsExactlyBothWaysForTheBuiltInSongAndEveryFixture) {
    struct Source {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    // The built-in song is encoded first so that it takes the same path as the fixtures, from
    // bytes.
    std::vector<Source> sources = {{"the built-in song", EncodeSongFile(BuiltInSong)}};
    for (const auto& entry : std::filesystem::directory_iterator(SONG_CORPUS_DIR)) {
        const std::string bytes = ReadAll(entry.path().string());
        sources.push_back({entry.path().filename().string(), std::vector<uint8_t>(bytes.begin(), bytes.end())});
    }
    int songs = 0;
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        SongFile binary, fromText;
        std::string error;
        // Fixtures that the binary reader refuses have no text to compare, so they are passed
        // over; the count after the loop keeps the test from passing with too few songs compared.
        if (!ParseSongFile(source.bytes.data(), source.bytes.size(), &binary, &error)) continue;  // a broken file
        ++songs;
        const std::string text = TextOf(binary.song);
        ASSERT_TRUE(ParseSongText(text.data(), text.size(), "song.txt", &fromText, &error)) << error;
        // Compared with the bytes as read, not with a second encoding, so a fixture also has to be
        // in the encoder's own form.
        EXPECT_EQ(EncodeSongFile(fromText.song), source.bytes) << "binary -> text -> binary changed the bytes";
        // Catches what the bytes cannot show: a text that reads back correctly but is written
        // differently the second time.
        EXPECT_EQ(TextOf(fromText.song), text) << "text -> binary -> text changed the text";
    }
    EXPECT_GE(songs, 3) << "the built-in song and the fixtures that are songs (builtin, unstable-filter)";
}

// Either form is read by what it holds, whatever the name says.
TEST(SongText, EitherFormIsToldApartByItsContent) {
    const std::string text = TextOf(BuiltInSong);
    const std::vector<uint8_t> binary = EncodeSongFile(BuiltInSong);
    SongFile song;
    std::string error;
    // The names are crossed on purpose: text under a .song name here, binary under a .txt name
    // below.
    ASSERT_TRUE(ParseSong(reinterpret_cast<const uint8_t*>(text.data()), text.size(), "tune.song", &song, &error))
        << error;
    EXPECT_EQ(EncodeSongFile(song.song), binary);
    ASSERT_TRUE(ParseSong(binary.data(), binary.size(), "tune.txt", &song, &error)) << error;
    EXPECT_EQ(TextOf(song.song), text);

    // A song file's faults keep their own wording; what is neither form is told so.
    std::vector<uint8_t> cut(binary.begin(), binary.begin() + 100);
    EXPECT_FALSE(ParseSong(cut.data(), cut.size(), "tune.txt", &song, &error));
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with these words.
    EXPECT_EQ(error.rfind("song file tune.txt: truncated", 0), 0u) << error;
    // The length has to be given because the header holds zero bytes; without it the string would
    // end after RIFF.
    const std::string wave = std::string("RIFF\0\0\0\0WAVEfmt ", 16);
    EXPECT_FALSE(ParseSong(reinterpret_cast<const uint8_t*>(wave.data()), wave.size(), "a.wav", &song, &error));
    // What is not recognised as a song file is reported with a line number, in the form used for
    // song text.
    EXPECT_EQ(error.rfind("a.wav:1:", 0), 0u) << error;
    EXPECT_NE(error.find("not a song file"), std::string::npos) << error;
}

// "FILE:LINE:COLUMN" of the place `at` in `text`.
std::string PlaceIn(const std::string& text, size_t at) {
    // The search starts one before the place, so a fault on a newline belongs to the line which
    // that newline ends.
    const size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n');
    const size_t column = at - (lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1) + 1;
    // The closing colon and space matter to the prefix check: without them column 2 would also
    // match column 21.
    return "tune.txt:" + std::to_string(line) + ":" + std::to_string(column) + ": ";
}

TEST(SongText, EachFaultIsGivenItsLineColumnAndWhatWasExpected) {
    const std::string built = TextOf(BuiltInSong);
    // The built-in song's text with the first `find` replaced; '@' in the
    // replacement marks where the fault is to be reported (and is taken out).
    struct Fault {
        const char* what;
        std::string find, replace;
        std::string says;
    };
    // Each find string has to occur in the canonical text, and its first occurrence is the one
    // changed, so some carry a neighbouring line to reach the right place. A change to the
    // canonical spelling has to be followed here.
    const Fault faults[] = {
        {"an unknown unit", "   1 osc-trisaw", "   1 @osc-trisw", "unknown unit 'osc-trisw'; expected envelope, "},
        {"an unknown parameter", "drive=72", "@driv=72", "unknown parameter 'driv'; a distortion unit takes drive"},
        {"a parameter beyond a byte", "attack=80 decay=112", "attack=@300 decay=112",
         "'300' is not a parameter byte; expected a number from 0 to 255"},
        {"a parameter that is no number", "attack=80 decay=112", "attack=@8O decay=112", "'8O' is not a parameter byte"},
        {"a missing parameter", " gain=128\n   1 osc-trisaw", "@\n   1 osc-trisaw",
         "missing gain=; an envelope unit takes attack, decay, sustain, release and gain"},
        {"a parameter given twice", "release=32 gain=128", "release=32 gain=128 @gain=1", "'gain' is given twice"},
        {"a store without a target", "   4 store amount=68 target=1.2", "   4 store amount=68@", "missing target="},
        {"a kind and flags that disagree", "osc-sine lfo", "osc-trisaw @flags=17",
         "'flags=17' makes the unit osc-sine, not osc-trisaw"},
        {"a flag of another unit", "   9 filter-peak", "   9 filter-peak @lfo", "unknown word 'lfo'"},
        {"a unit out of order", "   6 pop", "   @7 pop", "expected unit 6 (units count from 0 in each program)"},
        {"a note name that is no note", "pattern   7  D2 ", "pattern   7  @H2 ", "'H2' is no row; expected a note"},
        {"a note below the lowest", "pattern   7  D2 ", "pattern   7  @C-2 ", "expected a note from D-2 (note 2)"},
        {"a release byte that is no release", "pattern   0  off", "pattern   0  @off:12",
         "expected a release byte from 128 to 255"},
        {"a pattern with 17 rows", "off\npattern   1", "off @off\npattern   1", "a pattern has 16 rows; this is row 17"},
        {"a pattern with 15 rows", " off\npattern   1", "@\npattern   1", "pattern 0 has 15 rows; expected 16"},
        {"a pattern out of order", "pattern   1 ", "pattern   @2 ", "expected pattern 1"},
        {"a sequence longer than the song", "   0  # from 2:40.0", "   0 @0  # from 2:40.0",
         "the sequence is longer than the song: it has 144 blocks"},
        {"a sequence shorter than the song", "   0   0  # from 2:40.0", "   @0  # from 2:40.0",
         "instrument 0's sequence has 143 patterns; expected one for each of the song's 144 blocks (1 more)"},
        {"a pattern beyond the table", "  sequence   0   0", "  sequence   0  @99",
         "instrument 0, pattern list entry 1: pattern 99 is beyond the pattern table's 70 patterns"},
        {"a target slot that the unit does not have", "target=1.2", "target=@1.foo",
         "no target '1.foo'; expected a slot of unit 1 (oscillator): phase or transposeMod or a number"},
        {"a target beyond the units", "target=1.2", "target=@48.0", "unit 48 does not exist"},
        {"a target beyond the slots", "target=1.2", "target=@1.9", "slot 9 does not exist"},
        {"a named slot of a unit not in the program", "target=1.2", "target=@30.gainMod",
         "unit 30 is not in this program (its units are 0 to 20)"},
        {"a unit the checks refuse", "   3 osc-sine lfo transpose=32 detune=64 phaseOffset=0 color=128 shape=90",
         "   @3 osc-sine lfo transpose=32 detune=64 phaseOffset=0 color=128 shape=200",
         "program 0 (instrument 0), unit 3 (oscillator): shape byte 200 is 128 or more"},
        {"a unit the stack check refuses", "   7 output mainGain=64 auxGain=0",
         "   7 output mainGain=64 auxGain=0\n   @8 push",
         "program 8 (global instrument), unit 8 (operator): needs 1 values on the signal stack but finds 0"},
        {"another version", "song-text 1", "song-text @2", "this program reads version 1 of song text"},
        {"an instrument out of order", "instrument 1", "@instrument 2", "expected 'instrument 1'"},
        {"a sequence in the global instrument", "global\n", "global\n  @sequence 0\n", "has no sequence"},
        {"a unit after the patterns", "off off off\npattern   1", "off off off\n@0 pan\npattern   1",
         "a unit outside a program"},
        {"an unknown statement", "delay-times 0", "@delays 0", "unknown statement 'delays'"},
        {"a delay time beyond 16 bits", "delay-times 0", "delay-times @65536", "a delay time in samples"},
        {"a control character", "pattern   0  off", "pattern   0  @\x01off", "control character 1"},
    };
    // The assertion inside leaves the lambda and not the test, so the remaining faults are still
    // tried after one that was wrongly accepted.
    const auto expectFault = [](const std::string& text, const std::string& place, const std::string& says) {
        SongFile song;
        std::string error;
        ASSERT_FALSE(ParseSongText(text.data(), text.size(), "tune.txt", &song, &error));
        EXPECT_EQ(error.rfind(place, 0), 0u) << "expected it at " << place << " but: " << error;
        EXPECT_NE(error.find(says), std::string::npos) << error;
        // A message has to stay on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const size_t at = built.find(fault.find);
        // A find string that no longer occurs ends the whole test, since an unchanged text would
        // have no fault to report.
        ASSERT_NE(at, std::string::npos) << fault.find;
        const size_t mark = fault.replace.find('@');
        ASSERT_NE(mark, std::string::npos);
        std::string text = built;
        // The mark is taken out of a copy, as the table is const. What followed it then stands at
        // at + mark: in "   1 @osc-trisw" the mark is at 5 and the replacement starts its line, so
        // the fault is expected in column 6.
        text.replace(at, fault.find.size(), std::string(fault.replace).erase(mark, 1));
        expectFault(text, PlaceIn(text, at + mark), fault.says);
    }
    {
        SCOPED_TRACE("a program the checks refuse, at the program's first line");
        const std::string last = "   7 output mainGain=64 auxGain=0\n";
        std::string text = built;
        // The added unit leaves one value on the stack. No single unit is at fault for that,
        // unlike the push in the table above, which finds too few values and is blamed itself.
        text.insert(text.find(last) + last.size(), "   8 load-note\n");
        expectFault(text, PlaceIn(text, text.find("global")),
                    "program 8 (global instrument): ends with 1 values on the signal stack");
    }
    {
        SCOPED_TRACE("text that stops before the global instrument");
        // The + 1 keeps the newline, so the last line is whole and what is lacking is the global
        // instrument itself.
        const std::string text = built.substr(0, built.find("\nglobal") + 1);
        // The place is checked by file name alone; the line where the text ends is left open.
        expectFault(text, "tune.txt:", "the text ends before the global instrument");
    }
}

// Comments, blank lines, spacing, flats and the order of parameters are free;
// the canonical text says the same song in its one way.
TEST(SongText, FreeSpellingsReadAsTheSameSong) {
    const std::string built = TextOf(BuiltInSong);
    std::string loose = built;
    // Insists that the canonical spelling is there, so a replacement cannot quietly do nothing and
    // leave that freedom untested.
    const auto replace = [&loose](const std::string& from, const std::string& to) {
        const size_t at = loose.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        loose.replace(at, from.size(), to);
    };
    // Covers tabs, runs of spaces, another parameter order, a comment after a unit, a blank line
    // and a line with nothing but a comment.
    replace("   0 envelope attack=80 decay=112 sustain=64 release=32 gain=128",
            "\t0\tenvelope gain=128 release=32   sustain=64 decay=112 attack=80  # the first envelope\n\n# a note");
    replace("pattern   6  A#4", "pattern 6 Bb4");
    replace("   4 store amount=68 target=1.2", "4 store target=1.2 amount=68");
    // flags=17 written out means the same as the word lfo on an osc-sine, so the two spellings
    // have to give the same byte.
    replace("   3 osc-sine lfo", "   3 osc-sine flags=17");
    // One line ends in a carriage return and newline while the others keep a plain newline, so
    // both are read in the same text.
    replace("song-text 1\n", "song-text 1\r\n");
    SongFile song;
    std::string error;
    ASSERT_TRUE(ParseSongText(loose.data(), loose.size(), "loose.txt", &song, &error)) << error;
    EXPECT_EQ(EncodeSongFile(song.song), EncodeSongFile(BuiltInSong));
    // Writing the song again drops the comments and spacing and gives back the canonical text.
    EXPECT_EQ(TextOf(song.song), built);
}

// The first (instrument, block) at which the pattern lists play `pattern`.
bool FirstPlayed(uint32_t pattern, uint32_t& instrument, uint32_t& block) {
    // Blocks are the outer loop, so the earliest block wins and, within it, the lowest instrument.
    // The references are the loop counters themselves: on true they hold the place found, and on
    // false both are past their ranges, so the caller checks the result first.
    for (block = 0; block < PATTERN_LIST_LENGTH; ++block)
        for (instrument = 0; instrument < INSTRUMENT_COUNT; ++instrument)
            if (BuiltInSong.patternLists[instrument * PATTERN_LIST_LENGTH + block] == pattern) return true;
    return false;
}

// A musician's edit: one note name of one pattern line.
TEST(SongText, ChangingOneNoteChangesTheSoundFromThatNoteOnAndNotBefore) {
    constexpr uint32_t PATTERN = 42, ROW = 4;  // a lead line's third note, first played well into the song
    uint32_t instrument = 0, block = 0;
    ASSERT_TRUE(FirstPlayed(PATTERN, instrument, block));
    // Pattern 42 first comes at entry 47 of instrument 3's list, so the note falls on tick 47 * 16
    // + 4 = 756.
    const uint32_t noteAt = (block * PATTERN_ROWS + ROW) * SAMPLES_PER_TICK;
    ASSERT_GT(noteAt, SAMPLE_RATE * 10) << "a note this early would show little";

    std::string text = TextOf(BuiltInSong);
    const size_t line = text.find("\npattern  42 ");
    ASSERT_NE(line, std::string::npos);
    // 14 is the newline, the 7 letters of "pattern", two spaces, the two digits and two more
    // spaces.
    const size_t words = line + 14;        // the first row's word
    const size_t third = words + ROW * 4;  // rows are written 4 characters apart
    // Guards the offsets above: if the layout of pattern lines changes, the test stops here
    // instead of overwriting something else.
    ASSERT_EQ(text.substr(third, 3), "A#4") << text.substr(line, 80);
    // The trailing space keeps the word three characters wide, as A#4 was, so the rows after it
    // stay in place.
    text.replace(third, 3, "C5 ");
    SongFile changed;
    std::string error;
    ASSERT_TRUE(ParseSongText(text.data(), text.size(), "tune.txt", &changed, &error)) << error;
    // Checks the edit in the table before any sound is rendered; the note it replaces, A#4, is 82.
    ASSERT_EQ(changed.patternTable[PATTERN * PATTERN_ROWS + ROW], 84) << "C5 is note 84";

    const std::vector<float> before = RenderedSound(BuiltInSong);
    const std::vector<float> after = RenderedSound(changed.song);
    // Looks for the first sample that is not exactly equal, so it relies on two renderings of the
    // same notes agreeing bit for bit. This form of mismatch also needs after to be at least as
    // long as before.
    const auto differs = std::mismatch(before.begin(), before.end(), after.begin());
    ASSERT_NE(differs.first, before.end()) << "the changed note is not heard";
    // Left and right samples alternate, so half the index is the frame, the unit noteAt is counted
    // in.
    const size_t firstFrame = static_cast<size_t>(differs.first - before.begin()) / 2;
    EXPECT_GE(firstFrame, noteAt) << "the sound changed before the note";
    EXPECT_LT(firstFrame, noteAt + SAMPLES_PER_TICK) << "the change is not heard at the note";
}

}  // namespace
