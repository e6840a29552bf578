// The built-in song's specialised programs against the unit machine: songs
// edited from it, rendered both ways, must give the same bits in every buffer
// the host reads, and the specialised programs must be picked only where they
// fit. (The whole built-in song, both ways, is pinned in song_soundtrack_test.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "song/song.h"
#include "song/song_tables.h"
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

// Renders song samples 0..end-1 on a fresh synthesizer, through the
// specialised programs or the unit machine.
Rendered Render(const SongData& song, bool specialised, uint32_t end) {
    ResetSynth();
    AllowSpecialisedPrograms(specialised);
    std::string error;
    EXPECT_TRUE(UseSong(song, &error)) << error;
    EXPECT_EQ(SpecialisedProgramsInUse(), specialised);
    RenderSamples(SoundBuffer, 0, end);
    AllowSpecialisedPrograms(true);

    Rendered r;
    r.sound.assign(SoundBuffer, SoundBuffer + size_t{end} * 2);
    r.envelopes.assign(EnvelopeRecord, EnvelopeRecord + size_t{(end + 255) / 256} * ENVELOPE_ROW_WORDS);
    for (uint32_t i = 0; i < CurrentSong.delayLines; ++i) {
        const DelayLine& line = Synth.delayLines[i];
        r.delayLines.insert(r.delayLines.end(), line.samples, line.samples + DelayLineLength[i]);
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

// A copy of the built-in song with its own parameter bytes and pattern lists.
struct EditedSong {
    std::vector<uint8_t> params{SongParams, SongParams + SONG_PARAM_BYTES};
    std::vector<uint8_t> lists{SongPatternLists, SongPatternLists + INSTRUMENT_COUNT * PATTERN_LIST_LENGTH};
    SongData Data() const {
        SongData song = BuiltInSong;
        song.params = params.data();
        song.patternLists = lists.data();
        return song;
    }
};

// Offsets of each unit's parameter bytes in SongParams, with the unit's opcode.
std::vector<std::pair<uint8_t, uint32_t>> UnitParamOffsets() {
    std::vector<std::pair<uint8_t, uint32_t>> units;
    uint32_t at = 0;
    for (uint8_t opcode : SongInstructions) {
        if (opcode == OP_END) continue;
        units.emplace_back(opcode, at);
        at += UNIT_PARAM_BYTES[opcode] + (opcode == OP_STORE ? STORE_TARGET_BYTES : 0);
    }
    EXPECT_EQ(at, SONG_PARAM_BYTES);
    return units;
}

TEST(SynthFastPath, OtherEnvelopeRatesAndDenseNotesOnEveryInstrument) {
    // Every instrument plays pattern 7 (a note, then a release, tick after
    // tick), and every envelope's attack, decay and release bytes change: the
    // specialised programs take the rates from the decoded units.
    EditedSong song;
    std::fill(song.lists.begin(), song.lists.end(), 7);
    for (auto [opcode, at] : UnitParamOffsets())
        if (opcode == OP_ENVELOPE)
            for (uint32_t rate : {0u, 1u, 3u})
                song.params[at + rate] = static_cast<uint8_t>(song.params[at + rate] ^ 0x15);
    const uint32_t end = 40 * SAMPLES_PER_TICK;
    Rendered fast = Render(song.Data(), true, end);
    Rendered machine = Render(song.Data(), false, end);
    ExpectSameRender(fast, machine);
    EditedSong denseOnly;
    std::fill(denseOnly.lists.begin(), denseOnly.lists.end(), 7);
    Rendered original = Render(denseOnly.Data(), false, end);
    EXPECT_NE(std::memcmp(machine.envelopes.data(), original.envelopes.data(),
                          machine.envelopes.size() * sizeof(float)),
              0)
        << "the edit changed nothing";
}

TEST(SynthFastPath, UnitMachineRunsSongsOfAnotherShapeOrOtherFoldedValues) {
    const auto units = UnitParamOffsets();
    auto first = [&](uint8_t opcode) {
        return std::find_if(units.begin(), units.end(), [&](auto u) { return u.first == opcode; })->second;
    };
    ASSERT_EQ(units[2].first, OP_OSCILLATOR);
    const struct {
        const char* what;
        uint32_t at;
        uint8_t value;
    } edits[] = {
        {"a filter's flags", first(OP_FILTER) + 2, FILTER_LOWPASS | FILTER_HIGHPASS},
        {"a filter's frequency", first(OP_FILTER), 100},
        {"an envelope's sustain", first(OP_ENVELOPE) + 2, 5},
        {"a store's target", first(OP_STORE) + 1, 3},
        {"an oscillator's shape", units[2].second + 4, 100},
    };
    std::string error;
    for (const auto& edit : edits) {
        EditedSong song;
        ASSERT_NE(song.params[edit.at], edit.value) << edit.what;
        song.params[edit.at] = edit.value;
        ASSERT_TRUE(UseSong(song.Data(), &error)) << edit.what << ": " << error;
        EXPECT_FALSE(SpecialisedProgramsInUse()) << edit.what;
    }
    ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
    EXPECT_TRUE(SpecialisedProgramsInUse());
    AllowSpecialisedPrograms(false);
    ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
    EXPECT_FALSE(SpecialisedProgramsInUse());
    AllowSpecialisedPrograms(true);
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
    SongShapes shapes = ParseSongShapes(instructions.data(), instructions.size(), params.data(), params.size());
    const ProgramShapes& program = shapes.programs[0];
    return std::vector<bool>(program.skip, program.skip + program.count);
}

TEST(SynthFastPath, LeavesOutOnlyUnitsNobodyObserves) {
    const std::vector<uint8_t> env = {OP_ENVELOPE, 0, 64, 64, 64, 128};
    const std::vector<uint8_t> sine = {OP_OSCILLATOR, 64, 64, 0, 64, 64, 128, OSC_SINE | OSC_LFO};
    const std::vector<uint8_t> noise = {OP_OSCILLATOR, 64, 64, 0, 64, 64, 128, OSC_NOISE};
    const std::vector<uint8_t> pop = {OP_OPERATOR, OPER_POP};
    const std::vector<uint8_t> addPop = {OP_OPERATOR, OPER_ADD_POP};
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
