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
// stage as an integer; Slot lets both views share the word.
#pragma once

#include <bit>
#include <climits>
#include <cstdint>

#include "synth/synth.h"

constexpr uint32_t INSTRUMENT_WORDS = 438;      // releaseCount, note, 48 * 9 slots, 4 outputs
constexpr uint32_t STORE_TARGET_WORDS = 436;    // words a store unit may address
constexpr uint32_t OUTPUT_SLOTS_FIRST = 432;    // index of auxLeft among the store targets
constexpr uint32_t GLOBAL_INSTRUMENT = INSTRUMENT_COUNT;  // workspace 8

// Eight constant words; randomSeed (word 3) is the noise generator's state.
struct SynthConstantsBlock {
    float paramScale;          // 1/128
    int32_t randomDivisor;     // -2^31
    float half;                // 0.5
    uint32_t randomSeed;       // 1 at start
    int32_t envelopeExponent;  // 24
    float semitone;            // 1/12 rounded toward zero
    float noteFreqScale;       // cycles per sample at pitch 0
    float lfoFreqScale;        // cycles per sample of an LFO at pitch 0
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

struct DelayLine {
    uint32_t writeIndex;  // next ring position to read and overwrite
    float samples[DELAY_LINE_SAMPLES];
};

struct SynthMemory {
    float paramScratch[PARAM_SCRATCH_SIZE];
    InstrumentWorkspace instruments[PROGRAM_COUNT];  // 0..7, then the global instrument
    DelayLine delayLines[DELAY_LINE_COUNT];
};

extern SynthMemory Synth;

// The word a store unit with `index` (0..435) addresses in `w`.
inline Slot& StoreTarget(InstrumentWorkspace& w, uint32_t index) {
    if (index < OUTPUT_SLOTS_FIRST) return w.units[index / SLOTS_PER_UNIT].slots[index % SLOTS_PER_UNIT];
    switch (index - OUTPUT_SLOTS_FIRST) {
        case 0: return w.auxLeft;
        case 1: return w.auxRight;
        case 2: return w.mainLeft;
        default: return w.mainRight;
    }
}

// The envelope level of an instrument at playback position p (0..SONG_SAMPLES),
// as the host reads it from EnvelopeRecord.
inline float RecordedLevel(uint32_t instrument, uint32_t position) {
    return EnvelopeRecord[(position / 256) * ENVELOPE_ROW_WORDS + 2 * instrument];
}
