// The built-in song's tables: the counts, note sets, pattern ownership and
// program layout that the music and the picture rely on, read from the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "song/song.h"
#include "synth/synth.h"

namespace {

// Parameter bytes per opcode, a store's 16-bit target word included.
constexpr uint32_t PARAM_BYTES[12] = {0, 5, 7, 3, 1, 5, 1, 3, 0, 2, 1, 0};

// The tick splits in two: tick / PATTERN_ROWS picks the entry in the instrument's stretch of
// patternLists, and tick % PATTERN_ROWS the row inside the pattern named there. For instrument 1,
// tick 20 is entry 1, which is pattern 8, row 4. Nothing is checked here, so the caller keeps the
// tick below PATTERN_LIST_LENGTH * PATTERN_ROWS.
uint8_t RowByte(const SongData& song, uint32_t instrument, uint32_t tick) {
    uint32_t pattern = song.patternLists[instrument * PATTERN_LIST_LENGTH + tick / PATTERN_ROWS];
    return song.patternTable[pattern * PATTERN_ROWS + tick % PATTERN_ROWS];
}

std::set<uint32_t> PatternsNamed(uint32_t instrument) {
    const uint8_t* list = BuiltInSong.patternLists + instrument * PATTERN_LIST_LENGTH;
    // Pointers do not convert to uint32_t, so the braces select the set's iterator-range
    // constructor and repeated pattern numbers fall together.
    return {list, list + PATTERN_LIST_LENGTH};
}

// Both ends are included. plus is taken by value because it is the starting set that grows and is
// returned: Range(7, 11, {0}) gives 0, 7, 8, 9, 10 and 11.
std::set<uint32_t> Range(uint32_t first, uint32_t last, std::set<uint32_t> plus = {}) {
    for (uint32_t p = first; p <= last; p++) plus.insert(p);
    return plus;
}

struct Unit {
    uint8_t opcode;
    // Counted from the start of the song's whole parameter stream, not from the program's first
    // unit.
    uint32_t paramOffset;
};

// The units of each program, with where their parameter bytes start.
std::vector<std::vector<Unit>> Programs(const SongData& song) {
    std::vector<std::vector<Unit>> programs(1);
    // The instruction stream holds no offsets, so a unit's place follows from the sizes of the
    // units before it, across program ends too. In program 0 the envelope takes 5 bytes from 0,
    // the first oscillator starts at 5 and the second at 12.
    uint32_t param = 0;
    for (uint32_t at = 0; at < song.instructionBytes; at++) {
        uint8_t op = song.instructions[at];
        // A zero byte closes the current program and opens the next, which is why the vector
        // starts with one open program and has an empty one too many at the end.
        if (op == 0) {
            programs.emplace_back();
            continue;
        }
        programs.back().push_back({op, param});
        // The bound keeps an opcode of 12 or more from reading past PARAM_BYTES; such a unit
        // counts as having no parameters.
        param += op < 12 ? PARAM_BYTES[op] : 0;
    }
    programs.pop_back();  // nothing follows the last end byte
    return programs;
}

// Pattern lists in the form "group × n", expanded.
std::vector<uint8_t> Repeat(std::initializer_list<std::pair<std::vector<uint8_t>, int>> groups) {
    std::vector<uint8_t> out;
    for (const auto& [group, times] : groups)
        for (int i = 0; i < times; i++) out.insert(out.end(), group.begin(), group.end());
    return out;
}

std::vector<uint8_t> Span(uint8_t first, uint8_t last) {
    std::vector<uint8_t> out;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end
    // for last = 255.
    for (int p = first; p <= last; p++) out.push_back(static_cast<uint8_t>(p));
    return out;
}

TEST(SongTables, PatternListsFollowTheArrangement) {
    const std::vector<uint8_t> cycle3 = {42, 43, 1, 43, 44, 43, 45, 46};
    const std::vector<uint8_t> chordsA = {57, 2, 57, 57, 57, 58, 59, 60};
    const std::vector<uint8_t> chordsB = {61, 62, 61, 62, 61, 63, 64, 65};
    // The groups of one instrument have to add up to 144 entries. For instrument 1 that is 17 * 8
    // + 3 + 5.
    const std::vector<std::vector<uint8_t>> expected = {
        Repeat({{{0}, 24}, {{1}, 1}, {{2}, 7}, {{3, 2, 2, 2, 2, 4, 5, 6}, 13}, {{0}, 8}}),
        Repeat({{{7, 8, 7, 8, 7, 9, 7, 10}, 17}, {{7, 8, 11}, 1}, {{0}, 5}}),
        Repeat({{{0}, 8}, {{12, 2, 13, 2, 14, 2, 15}, 1}, {Span(16, 24), 1}, {{2}, 8}, {Span(25, 32), 4},
                {{2}, 16}, {Span(33, 40), 6}, {Span(25, 32), 1}, {{3, 2, 41}, 1}, {{0}, 5}}),
        Repeat({{{0}, 47}, {cycle3, 4}, {{42}, 1}, {{0}, 15}, {cycle3, 4}, {{42}, 1}, {{0}, 16}}),
        Repeat({{{47, 48, 47, 49}, 34}, {{47, 48, 50}, 1}, {{0}, 5}}),
        Repeat({{{51, 51, 51, 52}, 34}, {{51, 51}, 1}, {{0}, 6}}),
        Repeat({{{0}, 8}, {{53}, 1}, {{54, 53, 55, 56}, 31}, {{54, 53, 55}, 1}, {{0}, 8}}),
        Repeat({{{0}, 32}, {chordsA, 1}, {chordsB, 3}, {{2}, 16}, {{66, 66, 66, 66, 66, 67, 68, 69}, 3},
                {chordsB, 3}, {chordsA, 1}, {{3, 2, 41}, 1}, {{0}, 5}}),
    };
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; i++) {
        const uint8_t* list = BuiltInSong.patternLists + i * PATTERN_LIST_LENGTH;
        // A miscounted group in the expectation stops the test here, before it can look like a
        // difference in the song's table.
        ASSERT_EQ(expected[i].size(), PATTERN_LIST_LENGTH) << "instrument " << i;
        EXPECT_EQ(std::vector<uint8_t>(list, list + PATTERN_LIST_LENGTH), expected[i]) << "instrument " << i;
    }
}

TEST(SongTables, GivenPatternsHoldTheirRows) {
    // The hold byte gets a letter so that a note's length can be seen: 60, h, 0 starts note 60,
    // holds it for one more row and releases it on the third.
    constexpr uint8_t h = 1;
    const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> given = {
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, {62, h, h, h, h, h, h, h, h, h, h, h, h, h, h, h}},
        {2, {h, h, h, h, h, h, h, h, h, h, h, h, h, h, h, h}},
        {7, {50, 0, 62, 0, 57, 0, 50, 0, 62, 0, 50, 0, 57, 0, 50, 0}},
        {41, {h, h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {47, {60, h, 0, 0, 60, h, 60, h, 0, 0, 60, h, 0, 0, 0, 0}},
        {48, {0, 0, 0, 0, 60, h, 60, h, 0, 0, 60, h, 0, 0, 60, h}},
        {49, {0, 0, 0, 0, 60, h, 60, h, 0, 0, 0, 0, 60, h, 0, 0}},
        {50, {60, h, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {51, {0, 0, 0, 0, 0, 0, 0, 0, 24, h, 0, 0, 0, 0, 0, 0}},
        {52, {0, 0, 0, 0, 0, 0, 0, 0, 24, h, 0, 0, 0, 0, 24, h}},
    };
    for (const auto& [pattern, rows] : given) {
        const uint8_t* row = BuiltInSong.patternTable + pattern * PATTERN_ROWS;
        EXPECT_EQ(std::vector<uint8_t>(row, row + PATTERN_ROWS), rows) << "pattern " << pattern;
    }
}

TEST(SongTables, EveryRowByteIsReleaseHoldOrAPlayableNote) {
    ASSERT_EQ(BuiltInSong.patternCount, 70u);
    // Walks the table as one run of 70 * 16 = 1120 bytes, so the rows are checked whether or not a
    // pattern list names their pattern.
    for (uint32_t k = 0; k < BuiltInSong.patternCount * PATTERN_ROWS; k++) {
        uint8_t b = BuiltInSong.patternTable[k];
        // Without the cast to int the message would show the byte as a character instead of a
        // number.
        EXPECT_TRUE(b <= 1 || (b >= 24 && b <= 106)) << "pattern " << k / 16 << " row " << k % 16 << ": " << int(b);
    }
}

// The sets are compared for equality, so a pattern that drops out of an instrument's list fails
// just as a foreign one does. Together the eight sets cover patterns 0 to 69, the whole table; 0,
// 1, 2, 3 and 41 are the ones found in more than one set.
TEST(SongTables, EachInstrumentPlaysOnlyItsOwnAndTheSharedPatterns) {
    const std::set<uint32_t> owned[INSTRUMENT_COUNT] = {
        Range(0, 6), Range(7, 11, {0}), Range(12, 41, {0, 2, 3}), Range(42, 46, {0, 1}),
        Range(47, 50, {0}), Range(51, 52, {0}), Range(53, 56, {0}), Range(57, 69, {0, 2, 3, 41}),
    };
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; i++) EXPECT_EQ(PatternsNamed(i), owned[i]) << "instrument " << i;
}

struct NoteFacts {
    uint32_t noteRows;
    std::set<uint32_t> notes;  // exact set, when the arrangement fixes it
    // These still hold the instrument to a count and a range where notes is left empty.
    uint32_t distinct, lowest, highest;
};

TEST(SongTables, NoteRowsAndNotesPerInstrument) {
    // noteRows counts notes as played over the whole song, not as stored. Instrument 5 has one
    // note in pattern 51 and two in pattern 52: 34 rounds of 51, 51, 51, 52 give 34 * 5 = 170, and
    // the closing 51, 51 adds 2, which makes 172.
    const NoteFacts facts[INSTRUMENT_COUNT] = {
        {53, {62, 74, 77, 79, 82}, 5, 62, 82},
        {1105, {50, 57, 62, 65, 67, 69, 70, 74}, 8, 50, 74},
        {590, {}, 21, 62, 106},
        {246, {62, 65, 67, 70, 74, 79, 82}, 7, 62, 82},
        {519, {60}, 1, 60, 60},
        {172, {24}, 1, 24, 24},
        {352, {60}, 1, 60, 60},
        {291, {}, 13, 62, 98},
    };
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; i++) {
        uint32_t noteRows = 0;
        std::set<uint32_t> notes;
        for (uint32_t t = 0; t < SONG_TICKS; t++) {
            uint8_t b = RowByte(BuiltInSong, i, t);
            // 0 releases, 1 holds and bytes from 128 up are releases too, so a long note counts
            // once, at the row that starts it.
            if (b >= 2 && b < 128) {
                noteRows++;
                notes.insert(b);
            }
        }
        SCOPED_TRACE("instrument " + std::to_string(i));
        EXPECT_EQ(noteRows, facts[i].noteRows);
        if (!facts[i].notes.empty()) {
            EXPECT_EQ(notes, facts[i].notes);
        }
        // Stops before begin and rbegin are dereferenced, which an empty set does not allow.
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes.size(), facts[i].distinct);
        EXPECT_EQ(*notes.begin(), facts[i].lowest);
        EXPECT_EQ(*notes.rbegin(), facts[i].highest);
    }
}

TEST(SongTables, TickZeroStartsTheBassAndTheKickAndReleasesTheRest) {
    // These are the first rows of the patterns that open each list: 50 from pattern 7 and 60 from
    // pattern 47. Instrument 5 opens with pattern 51, whose first row is a release, and the others
    // with pattern 0.
    const uint8_t tickZero[INSTRUMENT_COUNT] = {0, 50, 0, 0, 60, 0, 0, 0};
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; i++) EXPECT_EQ(RowByte(BuiltInSong, i, 0), tickZero[i]) << i;
    uint32_t firstSnare = 0;
    while (RowByte(BuiltInSong, 5, firstSnare) < 2) firstSnare++;
    EXPECT_EQ(firstSnare, 8u);
    // From block 139 on every instrument rests; only tails and echoes sound.
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; i++)
        for (uint32_t t = 139 * PATTERN_ROWS; t < SONG_TICKS; t++) ASSERT_EQ(RowByte(BuiltInSong, i, t), 0) << i;
}

TEST(SongTables, ProgramsHaveTheirUnitsAndParameterOffsets) {
    // One byte per unit plus one end byte per program: the unit counts below add up to 135, and
    // 135 + 9 = 144.
    EXPECT_EQ(BuiltInSong.instructionBytes, 144u);
    EXPECT_EQ(BuiltInSong.paramBytes, 428u);
    auto programs = Programs(BuiltInSong);
    ASSERT_EQ(programs.size(), PROGRAM_COUNT);
    const uint32_t units[PROGRAM_COUNT] = {21, 19, 11, 20, 10, 16, 12, 18, 8};
    // An offset is the sum of the parameter bytes of the programs before it, so a unit added to
    // one program moves the offsets of those after it. The last program has 428 - 411 = 17 bytes.
    const uint32_t offsets[PROGRAM_COUNT] = {0, 65, 124, 161, 231, 259, 311, 349, 411};
    uint32_t end = 0;
    for (uint32_t p = 0; p < PROGRAM_COUNT; p++) {
        EXPECT_EQ(programs[p].size(), units[p]) << "program " << p;
        EXPECT_EQ(programs[p].front().paramOffset, offsets[p]) << "program " << p;
        // The global program, which comes last, is left out because it opens with an accumulate
        // unit.
        if (p < INSTRUMENT_COUNT) {
            EXPECT_EQ(programs[p].front().opcode, 1) << "program " << p << " starts with an envelope";
        }
        const Unit& last = programs[p].back();
        EXPECT_EQ(last.opcode, 9) << "program " << p << " ends with its output unit";
        // Overwritten on each pass, so the value left after the loop belongs to the last program.
        end = last.paramOffset + PARAM_BYTES[last.opcode];
    }
    EXPECT_EQ(end, BuiltInSong.paramBytes) << "the global program's last unit ends the parameter stream";
}

// Every unit of every program with its parameter bytes, as the song is
// written down unit by unit; a store's 16-bit target word is given in decimal.
struct PinnedUnit {
    const char* name;
    uint8_t opcode;
    std::vector<uint8_t> bytes;
};

// The helpers list their bytes in the order of the parameter stream. The comparison goes by
// position, so a changed argument order would pin other bytes.
PinnedUnit Envelope(uint8_t attack, uint8_t decay, uint8_t sustain, uint8_t release, uint8_t gain) {
    return {"envelope", 1, {attack, decay, sustain, release, gain}};
}
// The flags byte also settles the kind of oscillator: in song text, flags 17 is an osc-sine with
// lfo.
PinnedUnit Oscillator(uint8_t transpose, uint8_t detune, uint8_t phaseOffset, uint8_t color, uint8_t shape,
                      uint8_t gain, uint8_t flags) {
    return {"oscillator", 2, {transpose, detune, phaseOffset, color, shape, gain, flags}};
}
PinnedUnit Filter(uint8_t frequency, uint8_t resonance, uint8_t flags) {
    return {"filter", 3, {frequency, resonance, flags}};
}
PinnedUnit Distortion(uint8_t drive) { return {"distortion", 4, {drive}}; }
// timeIndex points into the song's delayTimes. The programs below use 1 or 9 with eight lines and
// 17 to 20 with a single line, in step with the groups that the delay time test checks.
PinnedUnit Delay(uint8_t pregain, uint8_t dry, uint8_t feedback, uint8_t timeIndex, uint8_t lineCount) {
    return {"delay", 5, {pregain, dry, feedback, timeIndex, lineCount}};
}
PinnedUnit Operator(uint8_t operation) { return {"operator", 6, {operation}}; }
PinnedUnit Store(uint8_t amount, uint16_t target) {
    // Low byte first, as the store test below puts the word together again. Store(68, 11) becomes
    // 68, 11, 0, and 11 = 1 * 9 + 2 means unit 1, slot 2.
    return {"store", 7, {amount, static_cast<uint8_t>(target & 0xFF), static_cast<uint8_t>(target >> 8)}};
}
PinnedUnit Pan() { return {"pan", 8, {}}; }
PinnedUnit Output(uint8_t mainGain, uint8_t auxGain) { return {"output", 9, {mainGain, auxGain}}; }
PinnedUnit Accumulate(uint8_t pairSelect) { return {"accumulate", 10, {pairSelect}}; }

// Indexed by program, the global one last. Stores name their target by its unit's position, so a
// unit added ahead of a target calls for a new target word. In program 0, Store(96, 94) aims at
// unit 10, slot 4, since 94 = 10 * 9 + 4; with one more unit ahead the same slot would be 103.
const std::vector<PinnedUnit> PINNED_PROGRAMS[PROGRAM_COUNT] = {
    {Envelope(80, 112, 64, 32, 128), Oscillator(64, 60, 32, 80, 64, 128, 2), Oscillator(64, 72, 32, 96, 64, 128, 2),
     Oscillator(32, 64, 0, 128, 90, 128, 17), Store(68, 11), Store(61, 20), Operator(1), Operator(2), Operator(3),
     Filter(24, 128, 8), Filter(64, 64, 1), Distortion(72), Pan(), Delay(96, 128, 96, 17, 1), Operator(5),
     Delay(96, 128, 64, 18, 1), Operator(5), Envelope(96, 128, 128, 96, 128), Store(96, 94), Operator(1),
     Output(32, 24)},
    {Envelope(32, 64, 64, 64, 64), Store(120, 2), Oscillator(64, 64, 32, 80, 64, 128, 4),
     Oscillator(64, 72, 32, 96, 64, 128, 2), Oscillator(32, 64, 0, 128, 96, 128, 17), Store(68, 20), Store(60, 29),
     Operator(1), Operator(2), Operator(3), Filter(20, 64, 8), Filter(32, 48, 1), Distortion(124), Pan(),
     Delay(64, 128, 96, 17, 1), Operator(5), Delay(64, 128, 64, 18, 1), Operator(5), Output(96, 24)},
    {Envelope(0, 64, 0, 0, 128), Store(96, 2), Oscillator(76, 64, 0, 64, 127, 128, 2), Filter(72, 128, 7),
     Operator(3), Oscillator(64, 64, 0, 128, 64, 128, 17), Store(96, 23), Operator(1), Delay(64, 128, 80, 19, 1),
     Pan(), Output(64, 32)},
    {Envelope(0, 128, 96, 72, 128), Store(100, 2), Oscillator(8, 64, 16, 128, 48, 128, 1), Store(96, 74),
     Store(96, 103), Operator(1), Oscillator(71, 76, 0, 112, 96, 128, 2), Oscillator(64, 64, 16, 128, 64, 128, 2),
     Oscillator(64, 64, 32, 128, 64, 128, 2), Operator(2), Operator(3), Filter(64, 128, 1),
     Oscillator(52, 76, 0, 128, 96, 128, 1), Operator(2), Filter(8, 128, 2), Filter(80, 128, 8), Operator(3),
     Delay(32, 128, 96, 20, 1), Pan(), Output(32, 16)},
    {Envelope(0, 56, 96, 72, 128), Store(128, 2), Envelope(0, 64, 24, 0, 128), Distortion(32), Store(80, 55),
     Operator(1), Oscillator(48, 64, 32, 128, 66, 128, 1), Operator(3), Pan(), Output(120, 0)},
    {Envelope(0, 72, 0, 72, 128), Store(128, 2), Envelope(0, 56, 0, 0, 128), Store(108, 55), Store(72, 64),
     Operator(1), Oscillator(32, 64, 0, 128, 32, 64, 1), Oscillator(64, 64, 0, 128, 80, 64, 1),
     Oscillator(64, 64, 0, 64, 64, 64, 8), Filter(56, 24, 2), Operator(2), Operator(2), Operator(3),
     Filter(24, 48, 2), Pan(), Output(64, 0)},
    {Envelope(0, 56, 0, 0, 128), Store(80, 2), Oscillator(64, 64, 0, 64, 127, 128, 8), Filter(24, 128, 2),
     Filter(128, 128, 2), Operator(3), Envelope(48, 128, 64, 64, 128), Store(80, 31), Operator(1),
     Delay(32, 80, 112, 9, 8), Pan(), Output(64, 24)},
    {Envelope(0, 72, 48, 16, 128), Store(112, 2), Oscillator(64, 64, 0, 128, 64, 128, 2),
     Oscillator(71, 64, 0, 128, 127, 128, 2), Oscillator(88, 64, 0, 64, 64, 128, 2), Operator(2), Operator(2),
     Envelope(48, 64, 24, 64, 128), Store(112, 103), Store(112, 112), Operator(1), Filter(12, 96, 1),
     Filter(12, 128, 1), Operator(3), Delay(96, 128, 64, 19, 1), Pan(), Delay(128, 128, 0, 19, 1), Output(24, 4)},
    {Accumulate(8), Delay(40, 128, 120, 1, 8), Operator(5), Delay(40, 128, 120, 9, 8), Operator(5), Accumulate(0),
     Operator(8), Output(64, 0)},
};

// The bytes are compared as decimal text so that a failure prints both lists in full and a
// different length counts as a difference too.
std::string ByteList(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) {
        if (i > 0) text += ' ';
        text += std::to_string(bytes[i]);
    }
    return text;
}

TEST(SongTables, EveryProgramHoldsItsPinnedUnitsAndBytes) {
    auto programs = Programs(BuiltInSong);
    ASSERT_EQ(programs.size(), PROGRAM_COUNT);
    for (uint32_t p = 0; p < PROGRAM_COUNT; p++) {
        const std::vector<PinnedUnit>& pinned = PINNED_PROGRAMS[p];
        // A wrong count is reported without stopping, so the loop over the common length can still
        // name the first unit that differs.
        EXPECT_EQ(programs[p].size(), pinned.size()) << "program " << p << ": units";
        for (size_t k = 0; k < std::min(programs[p].size(), pinned.size()); k++) {
            const Unit& unit = programs[p][k];
            const uint8_t* bytes = BuiltInSong.params + unit.paramOffset;
            const std::string where = "program " + std::to_string(p) + ", unit " + std::to_string(k) + " (" +
                                      pinned[k].name + ")";
            // Has to stop the test: later offsets follow from the opcodes' sizes, so after a wrong
            // opcode the comparisons would be of shifted bytes. It also keeps the index into
            // PARAM_BYTES below within the pinned opcodes.
            ASSERT_EQ(unit.opcode, pinned[k].opcode) << where << ": opcode";
            const std::string pinnedBytes = ByteList(pinned[k].bytes.data(), pinned[k].bytes.size());
            EXPECT_EQ(ByteList(bytes, PARAM_BYTES[unit.opcode]), pinnedBytes) << where << ": parameter bytes";
        }
    }
}

TEST(SongTables, StoresOverwriteSlotsOfTheirOwnInstrument) {
    auto programs = Programs(BuiltInSong);
    for (uint32_t p = 0; p < programs.size(); p++) {
        for (const Unit& u : programs[p]) {
            if (u.opcode != 7) continue;
            const uint8_t* b = BuiltInSong.params + u.paramOffset;
            uint32_t word = b[1] | b[2] << 8;
            // 432 is 48 units of 9 slots, so the last plain slot is 47 * 9 + 8 = 431.
            EXPECT_LT(word, 432u) << "program " << p << ": no add or pop bit, a unit slot as target";
            // Being below 432 is not enough: word 200 would be unit 22, slot 2, while the longest
            // program has 21 units.
            EXPECT_LT(word / 9, programs[p].size()) << "program " << p << ": the target unit exists";
        }
    }
}

TEST(SongTables, DelayTimesKeepTimeWithTheTicks) {
    ASSERT_EQ(BuiltInSong.delayTimeCount, 21u);
    const uint16_t* d = BuiltInSong.delayTimes;
    const std::vector<uint16_t> pinned = {0,    1116, 1188, 1276, 1356, 1422, 1492, 1556,  1618,  1140, 1212,
                                          1300, 1380, 1446, 1516, 1580, 1642, 6890, 13781, 20671, 9187};
    EXPECT_EQ(std::vector<uint16_t>(d, d + BuiltInSong.delayTimeCount), pinned);
    EXPECT_EQ(d[0], 0);
    for (int k = 1; k <= 8; k++) EXPECT_EQ(d[k + 8], d[k] + 24) << "right reverb line " << k;
    const double samplesPerTick = 3445.3125;  // the tick before it was rounded to whole samples
    const double ticks[4] = {2, 4, 6, 8.0 / 3.0};
    // The cast cuts the fraction off, as the table does: 2 ticks are 6890.625 samples and give
    // 6890, and 6 ticks are 20671.875 and give 20671. Rounding to nearest would miss both entries.
    for (int k = 0; k < 4; k++) EXPECT_EQ(d[17 + k], uint16_t(ticks[k] * samplesPerTick)) << "echo entry " << 17 + k;
    EXPECT_EQ(d[19], 20671) << "the longest delay the song uses";
}

// A copy of the song whose program `program` carries `extra` more values on the
// signal stack from its second unit to its end: pushes after unit 0, as many
// pops after the last unit.
struct RaisedSong {
    std::vector<uint8_t> instructions, params;
    // Points into the two vectors above for the programs and at the built-in song's tables for the
    // rest, so it can be used only while this object lives.
    SongData song;
};

// Units after the first move up by extra while the stores keep their target numbers, so a raised
// copy serves to measure the stack and not to be heard.
RaisedSong RaiseStack(uint32_t program, uint32_t extra) {
    RaisedSong r{{}, {}, BuiltInSong};
    auto programs = Programs(BuiltInSong);
    const uint8_t* in = BuiltInSong.instructions;
    const uint8_t* pa = BuiltInSong.params;
    uint32_t at = 0;
    for (uint32_t p = 0; p < PROGRAM_COUNT; p++) {
        const auto& units = programs[p];
        uint32_t paramEnd = p + 1 < PROGRAM_COUNT ? programs[p + 1].front().paramOffset : BuiltInSong.paramBytes;
        uint32_t afterFirst = units.front().paramOffset + PARAM_BYTES[units.front().opcode];
        uint32_t n = p == program ? extra : 0;
        // The pushes cannot come first: a push needs a value on the stack, and the first unit
        // supplies it.
        r.instructions.push_back(in[at]);
        // Opcode 6 is the operator unit; its one parameter byte, added below in the same order,
        // makes it a push or a pop. With extra = 2 a program of 10 units becomes 14, and both
        // streams grow by 4 bytes.
        r.instructions.insert(r.instructions.end(), n, 6);
        // Stops short of the program's end byte, which goes back in after the pops.
        r.instructions.insert(r.instructions.end(), in + at + 1, in + at + units.size());
        r.instructions.insert(r.instructions.end(), n, 6);
        r.instructions.push_back(0);
        at += units.size() + 1;
        r.params.insert(r.params.end(), pa + units.front().paramOffset, pa + afterFirst);
        r.params.insert(r.params.end(), n, 4);  // push
        r.params.insert(r.params.end(), pa + afterFirst, pa + paramEnd);
        r.params.insert(r.params.end(), n, 1);  // pop
    }
    // Set after the loop because growing the vectors can move their storage. Returning r keeps
    // these addresses valid, as moved vectors hand over their storage.
    r.song.instructions = r.instructions.data();
    r.song.instructionBytes = static_cast<uint32_t>(r.instructions.size());
    r.song.params = r.params.data();
    r.song.paramBytes = static_cast<uint32_t>(r.params.size());
    return r;
}

TEST(SongTables, ProgramsAreBalancedAndFitTheSignalStack) {
    std::string error;
    ASSERT_TRUE(ValidateSong(BuiltInSong, &error)) << error;
    // The validator accepts a program only while its deepest point fits in
    // SIGNAL_STACK_DEPTH, so the largest raise it accepts measures the depth.
    const uint32_t deepest[PROGRAM_COUNT] = {7, 7, 5, 7, 5, 7, 5, 7, 5};
    for (uint32_t p = 0; p < PROGRAM_COUNT; p++) {
        // Adds one push at a time until the validator refuses. The temporary song lives until the
        // loop condition is evaluated, which covers the call. If nothing were refused, the bound
        // would end the loop at SIGNAL_STACK_DEPTH + 1, and the comparison below would fail.
        uint32_t headroom = 0;
        while (headroom <= SIGNAL_STACK_DEPTH && ValidateSong(RaiseStack(p, headroom + 1).song, nullptr)) headroom++;
        EXPECT_EQ(SIGNAL_STACK_DEPTH - headroom, deepest[p]) << "program " << p;
    }
}

}  // namespace
