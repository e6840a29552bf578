// Straight-line programs against the unit machine: a song rendered both ways
// must give the same bits in every buffer the host reads, and the straight-line
// programs must be picked only for the program tables they were compiled from.
// (The whole built-in song, both ways, is pinned in song_soundtrack_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "song/song.h"
#include "song/song_tables.h"
#include "synth/decode.h"
#include "synth/fast_path.h"
#include "synth/render.h"
#include "synth/specialised_program.h"
#include "synth/synth.h"
#include "synth/synth_memory.h"
#include "synth/units.h"

namespace {

// What a render leaves behind that anyone can observe.
struct Rendered {
    std::vector<float> sound;
    std::vector<float> envelopes;
    std::vector<float> delayLines;  // the samples of every line in use
    std::vector<uint32_t> writeIndices;
    uint32_t randomSeed = 0;
    uint32_t samples = 0;
};

// Renders song samples first..end-1 on a fresh synthesizer, through the
// specialised programs or the unit machine, in one call or in pieces that end
// at `pieceEnds`; `prepare` may change the memory before the first sample.
Rendered RenderBothWays(const SongData& song, bool specialised, uint32_t end,
                        const std::vector<uint32_t>& pieceEnds = {}, void (*prepare)() = nullptr,
                        uint32_t first = 0) {
    ResetSynth();
    AllowSpecialisedPrograms(specialised);
    std::string error;
    EXPECT_TRUE(UseSong(song, &error)) << error;
    EXPECT_EQ(SpecialisedProgramsInUse(), specialised);
    if (prepare != nullptr) prepare();
    for (uint32_t pieceEnd : pieceEnds) {
        RenderSamples(SoundBuffer, first, pieceEnd);
        first = pieceEnd;
    }
    RenderSamples(SoundBuffer, first, end);
    AllowSpecialisedPrograms(true);

    Rendered r;
    r.sound.assign(SoundBuffer, SoundBuffer + size_t{end} * 2);
    r.envelopes.assign(EnvelopeRecord, EnvelopeRecord + size_t{(end + 255) / 256} * ENVELOPE_ROW_WORDS);
    for (uint32_t i = 0; i < ::Render.decoded.delayLines; ++i) {
        const DelayLine& line = Synth.delayLines[i];
        r.delayLines.insert(r.delayLines.end(), line.samples, line.samples + ::Render.decoded.delayLineLength[i]);
        r.writeIndices.push_back(line.writeIndex);
    }
    r.randomSeed = SynthConstants.randomSeed;
    r.samples = renderedSamples.load();
    return r;
}

// Bit-for-bit equality, reporting the first differing word.
void ExpectSameBits(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    if (std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0) return;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) {
            ADD_FAILURE() << what << " differ first at word " << i << ": " << a[i] << " vs " << b[i];
            return;
        }
}

void ExpectSameRender(const Rendered& fast, const Rendered& machine) {
    ExpectSameBits(fast.sound, machine.sound, "SoundBuffer");
    ExpectSameBits(fast.envelopes, machine.envelopes, "EnvelopeRecord");
    ExpectSameBits(fast.delayLines, machine.delayLines, "delay lines");
    EXPECT_EQ(fast.writeIndices, machine.writeIndices);
    EXPECT_EQ(fast.randomSeed, machine.randomSeed);
    EXPECT_EQ(fast.samples, machine.samples);
}

// A song made of every kind of unit, in constant tables, so that its
// straight-line programs are compiled here. Instrument 0 runs every waveform,
// filter mix and operation and accumulates the aux pairs; instrument 1 runs an
// LFO and every kind of store; the global instrument sums the pairs through
// two delay units.
inline constexpr uint8_t EVERY_KIND_INSTRUCTIONS[] = {
    1,                                     // envelope
    2, 2, 6, 2, 6, 2, 6, 6, 6, 2, 6,       // oscillators of every waveform, combined
    6, 3, 6, 3, 3, 3, 3, 3, 3, 3,          // push, then every filter mix
    4, 5,                                  // distortion, delay
    6, 6, 6, 6, 6, 6,                      // push, load note, exchange, pop, mul-pop, add-pop
    10, 6, 6,                              // accumulate the aux pairs, add them in
    7, 7, 11,                              // two stores, a no-op
    8, 6, 6, 6, 6, 6, 6, 6, 6, 9, 0,       // pan, operations on pairs, output
    1, 2, 6, 7, 6, 7, 7, 6, 8, 9, 0,       // instrument 1
    1, 6, 0, 1, 6, 0, 1, 6, 0, 1, 6, 0,    // instruments 2 to 5: silent
    1, 6, 0, 1, 6, 0,                      // instruments 6 and 7: silent
    10, 5, 6, 5, 6, 10, 6, 9, 0,           // global
};
inline constexpr uint8_t EVERY_KIND_PARAMS[] = {
    0, 64, 64, 64, 128,                                                  // envelope
    64, 60, 16, 100, 64, 128, OSC_SINE, 60, 64, 0, 80, 90, 128, OSC_TRISAW, 2,
    64, 70, 0, 64, 64, 100, OSC_PULSE, 3,
    64, 64, 0, 64, 40, 128, OSC_NOISE, 6, 7, 2,
    64, 64, 0, 64, 64, 128, 32, 2,                                       // no waveform bit
    4, 40, 64, 0, 2,                                                     // push, filter off, add-pop
    40, 64, 1, 40, 64, 2, 40, 64, 3, 40, 64, 8, 40, 64, 9, 40, 64, 10, 40, 64, 11,
    80, 64, 64, 64, 1, 1,                                                // distortion, delay
    4, 9, 5, 1, 3, 2,
    8, 2, 2,
    100, 10, 0, 90, 2, 0,                                                // stores into units 1 and 0
    9, 2, 9, 9, 8, 9, 9, 0, 64, 32,                                      // (pan) ... output
    0, 32, 96, 32, 128,                                                  // instrument 1: envelope
    64, 64, 0, 128, 64, 128, OSC_SINE | OSC_LFO,
    4, 70, 10, (STORE_ADD | STORE_POP) >> 8, 4, 60, 10, STORE_POP >> 8, 80, 2, STORE_ADD >> 8,
    3, 64, 32,                                                           // mul-pop, (pan), output
    0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1,
    0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1,
    PAIR_AUX, 64, 128, 120, 2, 2, 5, 64, 128, 120, 1, 1, 5, PAIR_MAIN, 8, 64, 0,
};
inline constexpr uint16_t EVERY_KIND_DELAY_TIMES[] = {0, 5, 7, 3};
constexpr SongData EVERY_KIND_TABLES = {
    nullptr,  0,
    nullptr,  EVERY_KIND_INSTRUCTIONS,
    sizeof EVERY_KIND_INSTRUCTIONS, EVERY_KIND_PARAMS,
    sizeof EVERY_KIND_PARAMS, EVERY_KIND_DELAY_TIMES,
    std::size(EVERY_KIND_DELAY_TIMES),
};
constexpr DecodedSong EVERY_KIND_DECODED = DecodeSong(EVERY_KIND_TABLES);
constinit const SpecialisedSong EVERY_KIND_PROGRAMS = MakeSpecialisedSong<EVERY_KIND_DECODED, EVERY_KIND_TABLES>();

TEST(SynthFastPath, EveryKindOfUnitRunsTheSameInStraightLineCode) {
    RegisterSpecialisedSong(EVERY_KIND_PROGRAMS);
    std::vector<uint8_t> patterns = {60, 1, 1, 0, 1, 72, 1, 1, 0, 0, 64, 1, 1, 1, 1, 0};
    std::vector<uint8_t> lists(INSTRUMENT_COUNT * PATTERN_LIST_LENGTH, 0);
    lists[0] = lists[PATTERN_LIST_LENGTH] = 1;
    patterns.insert(patterns.begin(), PATTERN_ROWS, 0);  // pattern 0 releases
    SongData song = EVERY_KIND_TABLES;
    song.patternTable = patterns.data();
    song.patternCount = 2;
    song.patternLists = lists.data();

    std::set<uint8_t> kinds;
    for (const DecodedProgram& program : EVERY_KIND_DECODED.programs)
        for (uint32_t k = 0; k < program.unitCount; ++k) kinds.insert(program.units[k].kind);
    EXPECT_EQ(kinds.size(), KIND_COUNT - 1u) << "every kind but the end of a program";

    const uint32_t end = 16 * SAMPLES_PER_TICK;
    Rendered fast = RenderBothWays(song, true, end);
    Rendered machine = RenderBothWays(song, false, end);
    ExpectSameRender(fast, machine);
    bool sounded = false;
    for (float v : machine.sound) sounded |= v != 0.0f;
    EXPECT_TRUE(sounded);
}

TEST(SynthFastPath, PiecesAndLeftOverWriteIndicesRunAsTheUnitMachineRunsThem) {
    RegisterSpecialisedSong(EVERY_KIND_PROGRAMS);
    std::vector<uint8_t> patterns = {60, 1, 1, 1, 72, 1, 1, 0, 1, 1, 64, 1, 1, 1, 1, 0};
    std::vector<uint8_t> lists(INSTRUMENT_COUNT * PATTERN_LIST_LENGTH, 0);
    lists[0] = lists[PATTERN_LIST_LENGTH] = 1;
    patterns.insert(patterns.begin(), PATTERN_ROWS, 0);
    SongData song = EVERY_KIND_TABLES;
    song.patternTable = patterns.data();
    song.patternCount = 2;
    song.patternLists = lists.data();

    // Lines of 5, 7 and 3 samples wrap at different samples; pieces end
    // within a tick, at a tick's first sample and one after it.
    const uint32_t end = 3 * SAMPLES_PER_TICK + 100;
    const std::vector<uint32_t> pieces = {1, 2, 4, 11, 1000, SAMPLES_PER_TICK, SAMPLES_PER_TICK + 1,
                                          2 * SAMPLES_PER_TICK - 1, 2 * SAMPLES_PER_TICK + 3};
    Rendered machine = RenderBothWays(song, false, end);
    ExpectSameRender(RenderBothWays(song, true, end, pieces), machine);

    // Write indices at and beyond their lines' lengths, and samples there, as
    // a song with longer lines leaves them: each line reads and writes there
    // once, then starts over at 0. The renders start within a tick (after the
    // first sample of a tick every program runs alone). ResetSynth clears no
    // sample beyond a line's length, so the test puts back what it wrote there.
    auto leftOver = [] {
        for (uint32_t i = 0; i < ::Render.decoded.delayLines; ++i) {
            DelayLine& line = Synth.delayLines[i];
            line.writeIndex = ::Render.decoded.delayLineLength[i] + i;
            line.samples[line.writeIndex] = 0.25f;
        }
    };
    Rendered machineLeftOver = RenderBothWays(song, false, end, {}, leftOver, 1);
    ExpectSameRender(RenderBothWays(song, true, end, {2, 4, 11}, leftOver, 1), machineLeftOver);
    ExpectSameRender(RenderBothWays(song, true, end, {}, leftOver, 1), machineLeftOver);
    const Rendered machineFromTheStart = RenderBothWays(song, false, end, {}, nullptr, 1);
    EXPECT_NE(std::memcmp(machineLeftOver.sound.data(), machineFromTheStart.sound.data(),
                          machine.sound.size() * sizeof(float)),
              0)
        << "the left-over indices changed nothing";
    for (uint32_t i = 0; i < ::Render.decoded.delayLines; ++i)
        Synth.delayLines[i].samples[::Render.decoded.delayLineLength[i] + i] = 0.0f;
}

// A copy of the built-in song with its own tables.
struct EditedSong {
    std::vector<uint8_t> params{SongParams, SongParams + SONG_PARAM_BYTES};
    std::vector<uint8_t> lists{SongPatternLists, SongPatternLists + INSTRUMENT_COUNT * PATTERN_LIST_LENGTH};
    std::vector<uint16_t> delayTimes{SongDelayTimes, SongDelayTimes + SONG_DELAY_TIME_COUNT};
    SongData Data() const {
        SongData song = BuiltInSong;
        song.params = params.data();
        song.patternLists = lists.data();
        song.delayTimes = delayTimes.data();
        return song;
    }
};

TEST(SynthFastPath, BuiltInProgramsUnderDenseNotesOnEveryInstrument) {
    // Every instrument plays pattern 7 (a note, then a release, tick after
    // tick): other patterns, the same programs.
    EditedSong song;
    std::fill(song.lists.begin(), song.lists.end(), 7);
    const uint32_t end = 40 * SAMPLES_PER_TICK;
    Rendered fast = RenderBothWays(song.Data(), true, end);
    Rendered machine = RenderBothWays(song.Data(), false, end);
    ExpectSameRender(fast, machine);
    Rendered original = RenderBothWays(BuiltInSong, false, end);
    EXPECT_NE(std::memcmp(machine.envelopes.data(), original.envelopes.data(),
                          machine.envelopes.size() * sizeof(float)),
              0)
        << "the edit changed nothing";
}

TEST(SynthFastPath, PickedOnlyForTheProgramTablesTheyWereCompiledFrom) {
    std::string error;
    EditedSong copy;  // the same bytes elsewhere in memory, as a song file gives them
    ASSERT_TRUE(UseSong(copy.Data(), &error)) << error;
    EXPECT_TRUE(SpecialisedProgramsInUse());

    const struct {
        const char* what;
        uint32_t at;  // in SongParams
        uint8_t value;
    } edits[] = {
        {"an envelope's decay", 1, 111},                                  // instrument 0, unit 0
        {"an oscillator's detune", 6, 61},                                // unit 1
        {"a filter's flags", 37, FILTER_LOWPASS | FILTER_HIGHPASS},       // unit 9
    };
    for (const auto& edit : edits) {
        EditedSong song;
        ASSERT_NE(song.params[edit.at], edit.value) << edit.what;
        song.params[edit.at] = edit.value;
        ASSERT_TRUE(UseSong(song.Data(), &error)) << edit.what << ": " << error;
        EXPECT_FALSE(SpecialisedProgramsInUse()) << edit.what;
    }
    EditedSong otherDelay;
    otherDelay.delayTimes[17] = 6891;
    ASSERT_TRUE(UseSong(otherDelay.Data(), &error)) << error;
    EXPECT_FALSE(SpecialisedProgramsInUse()) << "a delay time";

    AllowSpecialisedPrograms(false);
    ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
    EXPECT_FALSE(SpecialisedProgramsInUse());
    AllowSpecialisedPrograms(true);
    ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
    EXPECT_TRUE(SpecialisedProgramsInUse());
}

// Which units of a one-instrument program the specialised programs leave out.
struct SkipCase {
    const char* what;
    std::vector<std::vector<uint8_t>> units;  // opcode, then parameter bytes
    std::vector<bool> skipped;
};

std::vector<bool> Skipped(const SkipCase& c) {
    std::vector<uint8_t> instructions, params;
    for (const std::vector<uint8_t>& unit : c.units) {
        instructions.push_back(unit[0]);
        params.insert(params.end(), unit.begin() + 1, unit.end());
    }
    instructions.insert(instructions.end(), PROGRAM_COUNT, OP_END);
    const SongData song = {nullptr, 0, nullptr, instructions.data(), static_cast<uint32_t>(instructions.size()),
                           params.data(), static_cast<uint32_t>(params.size()), nullptr, 0};
    const DecodedSong decoded = DecodeSong(song);
    const UnobservedUnits unobserved = FindUnobservedUnits(decoded);
    return std::vector<bool>(unobserved.skip[0], unobserved.skip[0] + decoded.programs[0].unitCount);
}

TEST(SynthFastPath, LeavesOutOnlyUnitsNobodyObserves) {
    const std::vector<uint8_t> env = {OP_ENVELOPE, 0, 64, 64, 64, 128};
    const std::vector<uint8_t> sine = {OP_OSCILLATOR, 64, 64, 0, 64, 64, 128, OSC_SINE | OSC_LFO};
    const std::vector<uint8_t> noise = {OP_OSCILLATOR, 64, 64, 0, 64, 64, 128, OSC_NOISE};
    const std::vector<uint8_t> pop = {OP_OPERATOR, OPERATION_POP};
    const std::vector<uint8_t> addPop = {OP_OPERATOR, OPERATION_ADD_POP};
    auto store = [](uint16_t target) {
        return std::vector<uint8_t>{OP_STORE, 96, static_cast<uint8_t>(target), static_cast<uint8_t>(target >> 8)};
    };
    const uint16_t unusedSlotOfUnit1 = 9 + 2, pitchOfUnit1 = 9 + 1, envelopeGain = 2;
    const SkipCase cases[] = {
        {"sine into an unread slot, popped", {env, sine, store(unusedSlotOfUnit1), pop}, {0, 1, 1, 0}},
        {"sine into an unread slot by a popping store", {env, sine, store(unusedSlotOfUnit1 | STORE_POP)}, {0, 1, 1}},
        {"sine into its own pitch", {env, sine, store(pitchOfUnit1), pop}, {0, 0, 0, 0}},
        {"noise advances the seed", {env, noise, store(unusedSlotOfUnit1), pop}, {0, 0, 1, 0}},
        {"one live store keeps the sine", {env, sine, store(unusedSlotOfUnit1), store(envelopeGain), pop},
         {0, 0, 1, 0, 0}},
        {"the value goes on to an add", {env, env, sine, store(9 * 2 + 5), addPop}, {0, 0, 0, 1, 0}},
        {"an adding store reads the sine's phase",
         {env, sine, store(unusedSlotOfUnit1), pop, env, store(9 | STORE_ADD | STORE_POP)},
         {0, 0, 1, 0, 0, 0}},
        {"a word beyond the units and an output word",
         {env, store(9 * 40), store(OUTPUT_SLOTS_FIRST), store(0 | STORE_POP)}, {0, 1, 0, 0}},
    };
    for (const SkipCase& c : cases) EXPECT_EQ(Skipped(c), c.skipped) << c.what;
}

}  // namespace
