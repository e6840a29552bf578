// units.h - a decoded song and the one routine that runs a unit of each kind.
//
// A song's programs are decoded once (DecodeSong, decode.h) into DecodedUnits
// that carry their kind, their place and stack depth, and their parameters
// already transformed, so the per-sample path never rereads the parameter
// stream; the arithmetic is the same as reading it afresh every sample.
// RunUnit<kind> is how both the unit machine (render.cpp) and the
// straight-line programs (specialised_program.h) run a unit:
//
//     const DecodedUnit& u = song.programs[p].units[k];
//     RunUnit<KIND_FILTER_LOW>(u, Synth.instruments[p], stack, song);   // stack[u.depth - 1] filtered
#pragma once

#include <cstdint>

#include "synth/delay_unit.h"
#include "synth/routing_units.h"
#include "synth/shaper_units.h"
#include "synth/source_units.h"
#include "synth/synth_memory.h"
#include "synth/unit_kinds.h"

struct DecodedUnit {
    uint8_t kind = KIND_END;  // UnitKind
    uint8_t depth = 0;        // signal stack depth when the unit runs
    uint8_t place = 0;        // k: the unit owns units[k] of its instrument
    union {
        EnvelopeParams envelope;
        OscillatorParams oscillator;
        FilterParams filter;
        DistortionParams distortion;
        DelayParams delay;
        StoreParams store;
        OutputParams output;
        uint8_t none = 0;  // the kinds without parameters
    };
};

struct DecodedProgram {
    DecodedUnit units[UNITS_PER_INSTRUMENT + 1];  // ended by a KIND_END unit
    uint32_t unitCount = 0;
};

struct DecodedSong {
    DecodedProgram programs[PROGRAM_COUNT];
    uint32_t delayLines = 0;                        // DelayLines taken per sample
    uint32_t delayLineLength[DELAY_LINE_COUNT] = {};  // of each line in use; a length of 0 acts as 1
    uint32_t oscillators = 0;                       // pitch memos in use
};

// Runs unit `u` of instrument workspace `w`, whose program keeps its signal
// stack at `stack` (the unit works at stack + u.depth). Kind must be u.kind.
// A delay unit works within `stretch` when given one (see RunDelay).
template <UnitKind Kind>
[[gnu::always_inline]] inline void RunUnit(const DecodedUnit& u, InstrumentWorkspace& w, double* stack,
                                           const DecodedSong& song, const DelayStretch* stretch = nullptr) {
    constexpr uint8_t opcode = KIND_FACTS[Kind].opcode;
    constexpr uint8_t variant = KIND_FACTS[Kind].variant;
    double* sp = stack + u.depth;
    UnitWorkspace& ws = w.units[u.place];
    if constexpr (opcode == OP_ENVELOPE) {
        RunEnvelope(u.envelope, w, ws, sp);
    } else if constexpr (opcode == OP_OSCILLATOR) {
        RunOscillator<variant>(u.oscillator, w, ws, sp);
    } else if constexpr (opcode == OP_FILTER) {
        RunFilter<variant>(u.filter, ws, sp);
    } else if constexpr (opcode == OP_DISTORTION) {
        RunDistortion(u.distortion, sp);
    } else if constexpr (opcode == OP_DELAY) {
        RunDelay(u.delay, song.delayLineLength, stretch, sp);
    } else if constexpr (opcode == OP_OPERATOR) {
        RunOperator<variant>(w, sp);
    } else if constexpr (opcode == OP_STORE) {
        RunStore<(variant & 1) != 0>(u.store, w, sp);
    } else if constexpr (opcode == OP_PAN) {
        RunPan(sp);
    } else if constexpr (opcode == OP_OUTPUT) {
        RunOutput(u.output, w, sp);
    } else if constexpr (opcode == OP_ACCUMULATE) {
        RunAccumulate<variant>(sp);
    } else {
        static_assert(opcode == OP_NOOP || opcode == OP_END);
    }
}

// The slots of its own workspace that a unit of `kind` reads when it runs
// (its state and modulation inputs), one bit per slot.
constexpr uint16_t SlotsRead(uint8_t kind) {
    auto bit = [](uint32_t slot) { return static_cast<uint16_t>(1u << slot); };
    switch (KIND_FACTS[kind].opcode) {
        case OP_ENVELOPE: return bit(ENVELOPE_STATE) | bit(ENVELOPE_LEVEL) | bit(ENVELOPE_GAIN_MOD);
        case OP_OSCILLATOR: return bit(OSCILLATOR_PHASE) | bit(OSCILLATOR_TRANSPOSE_MOD);
        case OP_FILTER: return bit(FILTER_LOW) | bit(FILTER_BAND) | bit(FILTER_FREQUENCY_MOD);
        default: return 0;
    }
}
