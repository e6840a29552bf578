// synth_test_song.h - small hand-made songs for the synthesizer tests.
//
//     TestSong song;                                   // valid, silent
//     song.programs[0] = {Env(0, 0, 128, 0, 128), Op(1)};
//     song.SetPattern(1, {60, 1, 1, 0});               // rows 0..3, rest release
//     song.lists[0 * 144 + 0] = 1;
//     ASSERT_TRUE(UseSong(song.Data(), &error));
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "synth/synth.h"
#include "synth/units.h"

// Builds small songs in memory for the tests. The helper functions turn arguments into an opcode
// and its parameter bytes, in the order the decoder takes them, and a song holds one list of such
// units per program. Data() flattens the programs into an instruction stream and a parameter
// stream and returns raw pointers into the song's own vectors. The song must therefore outlive
// whatever uses that result, and Data() must be called again after a change.
struct TestUnit {
    uint8_t opcode;
    std::vector<uint8_t> params;
};

inline TestUnit Env(uint8_t attack, uint8_t decay, uint8_t sustain, uint8_t release, uint8_t gain) {
    return {OP_ENVELOPE, {attack, decay, sustain, release, gain}};
}
inline TestUnit Osc(uint8_t transpose, uint8_t detune, uint8_t phaseOffset, uint8_t color, uint8_t shape,
                    uint8_t gain, uint8_t flags) {
    return {OP_OSCILLATOR, {transpose, detune, phaseOffset, color, shape, gain, flags}};
}
inline TestUnit Filter(uint8_t frequency, uint8_t resonance, uint8_t flags) {
    return {OP_FILTER, {frequency, resonance, flags}};
}
inline TestUnit Distort(uint8_t drive) { return {OP_DISTORTION, {drive}}; }
inline TestUnit Delay(uint8_t pregain, uint8_t dry, uint8_t feedback, uint8_t timeIndex, uint8_t lineCount) {
    return {OP_DELAY, {pregain, dry, feedback, timeIndex, lineCount}};
}
inline TestUnit Op(uint8_t operation) { return {OP_OPERATOR, {operation}}; }
// The 16-bit target goes low byte first: 432 (0x1B0) becomes 0xB0, 0x01. STORE_ADD and STORE_POP
// are or-ed into the target and travel in the same two bytes.
inline TestUnit Store(uint8_t amount, uint16_t target) {
    return {OP_STORE, {amount, static_cast<uint8_t>(target & 0xFF), static_cast<uint8_t>(target >> 8)}};
}
inline TestUnit Pan() { return {OP_PAN, {}}; }
inline TestUnit Out(uint8_t mainGain, uint8_t auxGain) { return {OP_OUTPUT, {mainGain, auxGain}}; }
inline TestUnit Acc(uint8_t pairSelect) { return {OP_ACCUMULATE, {pairSelect}}; }
inline TestUnit Nop() { return {OP_NOOP, {}}; }

struct TestSong {
    // Every instrument: a silent envelope that is popped. Global: main pairs to the output.
    std::vector<TestUnit> programs[PROGRAM_COUNT] = {
        {Env(0, 0, 0, 0, 0), Op(1)}, {Env(0, 0, 0, 0, 0), Op(1)}, {Env(0, 0, 0, 0, 0), Op(1)},
        {Env(0, 0, 0, 0, 0), Op(1)}, {Env(0, 0, 0, 0, 0), Op(1)}, {Env(0, 0, 0, 0, 0), Op(1)},
        {Env(0, 0, 0, 0, 0), Op(1)}, {Env(0, 0, 0, 0, 0), Op(1)}, {Acc(PAIR_MAIN), Out(128, 0)},
    };
    std::vector<uint8_t> patterns = std::vector<uint8_t>(PATTERN_ROWS, 0);  // pattern 0: releases
    // Entry e of instrument i is at i * PATTERN_LIST_LENGTH + e; all start at pattern 0.
    std::vector<uint8_t> lists = std::vector<uint8_t>(INSTRUMENT_COUNT * PATTERN_LIST_LENGTH, 0);
    // A delay unit reads consecutive entries from its timeIndex: index 1 with 3 lines gives
    // lengths 5, 7 and 3.
    std::vector<uint16_t> delayTimes = {0, 5, 7, 3};

    // Built by Data(); valid until the song changes.
    std::vector<uint8_t> instructions;
    std::vector<uint8_t> params;

    // Sets pattern p's first rows (the rest release), growing the table as needed.
    void SetPattern(uint32_t p, std::initializer_list<uint8_t> rows) {
        // Skipped patterns are filled with releases: setting pattern 3 first also creates 1 and 2.
        // Growing may move the storage, which leaves earlier Data() pointers dangling.
        if (patterns.size() < (p + 1) * PATTERN_ROWS) patterns.resize((p + 1) * PATTERN_ROWS, 0);
        uint32_t r = 0;
        // Takes at most PATTERN_ROWS rows. r carries on into the next loop, so no rows of an
        // earlier call survive.
        for (uint8_t row : rows) patterns[p * PATTERN_ROWS + r++] = row;
        for (; r < PATTERN_ROWS; ++r) patterns[p * PATTERN_ROWS + r] = 0;
    }

    SongData Data() {
        instructions.clear();
        params.clear();
        for (const auto& program : programs) {
            for (const TestUnit& unit : program) {
                instructions.push_back(unit.opcode);
                params.insert(params.end(), unit.params.begin(), unit.params.end());
            }
            // The stream holds no program lengths, so this opcode is what separates one program
            // from the next.
            instructions.push_back(OP_END);
        }
        return SongData{patterns.data(),
                        static_cast<uint32_t>(patterns.size() / PATTERN_ROWS),
                        lists.data(),
                        instructions.data(),
                        static_cast<uint32_t>(instructions.size()),
                        params.data(),
                        static_cast<uint32_t>(params.size()),
                        delayTimes.data(),
                        static_cast<uint32_t>(delayTimes.size())};
    }
};
