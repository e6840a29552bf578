// routing_units.h - the units that move signals rather than make or shape
// them: operator, store, pan, output and accumulate. A stereo pair lies on
// the signal stack with the left value on top.
//
//     RunOperator<OPERATION_EXCHANGE>(instrument, sp);
//     RunStore<false>(params, instrument, sp);     // overwrite; <true> adds
#pragma once

#include <cstdint>

#include "synth/synth_memory.h"
#include "synth/unit_kinds.h"

// --- Operator -------------------------------------------------------------------

// The operations, by their byte; 0 and 10 to 255 are stereo mul-pop.
enum Operation : uint8_t {
    OPERATION_STEREO_MUL_POP = 0,
    OPERATION_POP = 1,
    OPERATION_ADD_POP = 2,
    OPERATION_MUL_POP = 3,
    OPERATION_PUSH = 4,
    OPERATION_EXCHANGE = 5,
    OPERATION_ADD = 6,
    OPERATION_MUL = 7,
    OPERATION_STEREO_ADD_POP = 8,
    OPERATION_LOAD_NOTE = 9,
};

template <uint8_t Operation>
[[gnu::always_inline]] inline void RunOperator(const InstrumentWorkspace& w, double* sp) {
    // a = sp[-1], b = sp[-2], c = sp[-3], d = sp[-4]
    if constexpr (Operation == OPERATION_POP) {
        // the depth after the unit drops by one
    } else if constexpr (Operation == OPERATION_ADD_POP) {
        sp[-2] = sp[-2] + sp[-1];
    } else if constexpr (Operation == OPERATION_MUL_POP) {
        sp[-2] = sp[-2] * sp[-1];
    } else if constexpr (Operation == OPERATION_PUSH) {
        sp[0] = sp[-1];
    } else if constexpr (Operation == OPERATION_EXCHANGE) {
        const double a = sp[-1];
        sp[-1] = sp[-2];
        sp[-2] = a;
    } else if constexpr (Operation == OPERATION_ADD) {
        sp[-1] = sp[-1] + sp[-2];
    } else if constexpr (Operation == OPERATION_MUL) {
        sp[-1] = sp[-1] * sp[-2];
    } else if constexpr (Operation == OPERATION_STEREO_ADD_POP) {
        sp[-3] = sp[-3] + sp[-1];  // left: c + a
        sp[-4] = sp[-4] + sp[-2];  // right: d + b
    } else if constexpr (Operation == OPERATION_LOAD_NOTE) {
        sp[0] = static_cast<double>(w.note) * static_cast<double>(PARAM_SCALE);
    } else {
        static_assert(Operation == OPERATION_STEREO_MUL_POP);
        sp[-3] = sp[-3] * sp[-1];
        sp[-4] = sp[-4] * sp[-2];
    }
}

// --- Store ----------------------------------------------------------------------

struct StoreParams {
    double factor;    // 2 (amount - 0.5)
    uint16_t target;  // the word it writes (0..435; see StoreTarget)
};

// Writes factor times the top value into the target word, rounded; with Add
// the word's value is added first. (With the pop bit the depth after the
// unit drops by one; the value is not touched.)
template <bool Add>
[[gnu::always_inline]] inline void RunStore(const StoreParams& p, InstrumentWorkspace& w, double* sp) {
    double v = p.factor * sp[-1];
    Slot& target = StoreTarget(w, p.target);
    if constexpr (Add) v = v + static_cast<double>(target.f);
    target.f = static_cast<float>(v);
}

// --- Pan, output, accumulate ----------------------------------------------------

// One value x becomes the pair x/2 (left, on top) and x/2 (right).
inline void RunPan(double* sp) {
    const double a = sp[-1] * static_cast<double>(HALF);
    sp[-1] = a;
    sp[0] = a;
}

struct OutputParams {
    double mainGain;
    double auxGain;
};

// Writes the pair on top, at the two gains, into the instrument's output
// slots; the depth after the unit drops by two.
inline void RunOutput(const OutputParams& p, InstrumentWorkspace& w, double* sp) {
    const double left = sp[-1];
    const double right = sp[-2];
    w.auxLeft.f = static_cast<float>(left * p.auxGain);
    w.auxRight.f = static_cast<float>(right * p.auxGain);
    w.mainLeft.f = static_cast<float>(left * p.mainGain);
    w.mainRight.f = static_cast<float>(right * p.mainGain);
}

// Pushes the sums of the eight instruments' main (PAIR_MAIN) or aux
// (PAIR_AUX) pairs, left on top.
template <uint8_t Pair>
[[gnu::always_inline]] inline void RunAccumulate(double* sp) {
    double left = 0.0;
    double right = 0.0;
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
        const InstrumentWorkspace& w = Synth.instruments[i];
        left = left + static_cast<double>((Pair == PAIR_AUX ? w.auxLeft : w.mainLeft).f);
        right = right + static_cast<double>((Pair == PAIR_AUX ? w.auxRight : w.mainRight).f);
    }
    sp[0] = right;
    sp[1] = left;
}
