// synth_memory.h - the synthesizer's constants and its one block of working memory.
//
// Everything here is static and zero at process start (the constants apart).
// Only the render thread writes it. The layouts are fixed because store units
// address an instrument's words by number:
//
//     word index n (0..431)   -> slot n % 9 of units[n / 9]
//     word index 432..435     -> auxLeft, auxRight, mainLeft, mainRight
//
// A slot holds a float, except an envelope unit's slot 0, which holds its
// stage as an integer; Slot lets both views share the word. Each unit names
// its slots where its code is (units.h and the unit headers it includes).
#pragma once

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "synth/synth.h"

constexpr uint32_t INSTRUMENT_WORDS = 438;      // releaseCount, note, 48 * 9 slots, 4 outputs
constexpr uint32_t STORE_TARGET_WORDS = 436;    // words a store unit may address
constexpr uint32_t OUTPUT_SLOTS_FIRST = 432;    // index of auxLeft among the store targets
constexpr uint32_t GLOBAL_INSTRUMENT = INSTRUMENT_COUNT;  // workspace 8

// The constant words of SynthConstants, for code that runs at compile time too.
constexpr float PARAM_SCALE = 0x1p-7f;                               // 1/128
constexpr int32_t RANDOM_DIVISOR = INT32_MIN;                        // -2^31
constexpr float HALF = 0.5f;
constexpr uint32_t RANDOM_SEED_AT_START = 1;
constexpr int32_t ENVELOPE_EXPONENT = 24;
constexpr float SEMITONE = std::bit_cast<float>(0x3DAAAAAAu);        // 1/12 rounded toward zero
constexpr float NOTE_FREQ_SCALE = std::bit_cast<float>(0x38C265DCu);  // cycles per sample at pitch 0
constexpr float LFO_FREQ_SCALE = std::bit_cast<float>(0x38982CA4u);   // the same for an LFO
constexpr uint32_t RANDOM_MULTIPLIER = 16007;

// Eight constant words; randomSeed (word 3) is the noise generator's state.
struct SynthConstantsBlock {
    float paramScale;
    int32_t randomDivisor;
    float half;
    uint32_t randomSeed;
    int32_t envelopeExponent;
    float semitone;
    float noteFreqScale;
    float lfoFreqScale;
};
static_assert(sizeof(SynthConstantsBlock) == 32);

extern SynthConstantsBlock SynthConstants;

union Slot {
    float f;
    int32_t i;
};
static_assert(sizeof(Slot) == 4);

struct UnitWorkspace {
    Slot slots[SLOTS_PER_UNIT];
};

struct InstrumentWorkspace {
    int32_t releaseCount;  // nonzero: the note is released
    int32_t note;          // sounding note number, 0 when none
    UnitWorkspace units[UNITS_PER_INSTRUMENT];
    Slot auxLeft;
    Slot auxRight;
    Slot mainLeft;
    Slot mainRight;
};
static_assert(sizeof(InstrumentWorkspace) == INSTRUMENT_WORDS * 4);

// Byte offset of store target word `index` (0..435) within an
// InstrumentWorkspace: the unit slots and the four output words follow each
// other without a gap.
constexpr uint32_t StoreTargetOffset(uint32_t index) {
    return static_cast<uint32_t>(offsetof(InstrumentWorkspace, units) + index * sizeof(Slot));
}
static_assert(offsetof(InstrumentWorkspace, auxLeft) == StoreTargetOffset(OUTPUT_SLOTS_FIRST));
static_assert(offsetof(InstrumentWorkspace, mainRight) == StoreTargetOffset(OUTPUT_SLOTS_FIRST + 3));

// The word a store unit with `index` (0..435) addresses in `w`.
inline Slot& StoreTarget(InstrumentWorkspace& w, uint32_t index) {
    return *reinterpret_cast<Slot*>(reinterpret_cast<char*>(&w) + StoreTargetOffset(index));
}

struct DelayLine {
    uint32_t writeIndex;  // next ring position to read and overwrite
    float samples[DELAY_LINE_SAMPLES];
};

// The last pitch an oscillator ran at and its phase step, so that the power of
// two is taken only when the pitch changes. Not part of what a unit may
// observe: UseSong and ResetSynth forget every entry (a NaN pitch never matches).
struct PitchMemo {
    double pitch;
    double increment;
};
constexpr uint32_t MAX_OSCILLATORS = PROGRAM_COUNT * UNITS_PER_INSTRUMENT;

struct SynthMemory {
    InstrumentWorkspace instruments[PROGRAM_COUNT];  // 0..7, then the global instrument
    DelayLine delayLines[DELAY_LINE_COUNT];
    PitchMemo pitchMemos[MAX_OSCILLATORS];
};

extern SynthMemory Synth;

// Sets every oscillator's pitch memo to "none".
void ForgetPitchMemos();
