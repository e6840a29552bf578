// shaper_units.h - the filter and distortion units: each replaces the value
// on top of the signal stack by a reshaped one.
//
//     RunFilter<FilterMix(FILTER_LOWPASS)>(params, workspace, sp);
//     RunDistortion(params, sp);
#pragma once

#include <cstdint>

#include "synth/signal_math.h"
#include "synth/synth_memory.h"
#include "synth/unit_kinds.h"

// --- Filter ---------------------------------------------------------------------

enum FilterSlot : uint8_t {
    FILTER_LOW = 0,             // low-pass state
    FILTER_HIGH = 1,            // high-pass value of the last sample (written before it is read)
    FILTER_BAND = 2,            // band-pass state
    FILTER_FREQUENCY_MOD = 4,   // added to the frequency; written by store units
};

struct FilterParams {
    double frequency;
    double resonance;
    bool frequencyModulated;  // false: no store writes FILTER_FREQUENCY_MOD, which stays 0
};

// A two-pole state-variable filter. Mix is the FilterMix of the flags: bit 0
// adds the low state, bit 1 the high state, bit 2 the low minus the high.
// The states advance whatever the mix.
template <uint8_t Mix>
[[gnu::always_inline]] inline void RunFilter(const FilterParams& p, UnitWorkspace& ws, double* sp) {
    const double x = sp[-1];
    const double frequencyMod =
        p.frequencyModulated ? static_cast<double>(ws.slots[FILTER_FREQUENCY_MOD].f) : 0.0;
    const double sum = p.frequency + frequencyMod;
    const double f = static_cast<float>(sum * sum);
    const double band = ws.slots[FILTER_BAND].f;
    // Each new state is stored rounded and used unrounded in the next step.
    const double low = static_cast<double>(ws.slots[FILTER_LOW].f) + f * band;
    ws.slots[FILTER_LOW].f = static_cast<float>(low);
    const double high = (x - low) - p.resonance * band;
    ws.slots[FILTER_HIGH].f = static_cast<float>(high);
    ws.slots[FILTER_BAND].f = static_cast<float>(band + f * high);
    // The output adds up the stored states.
    double out = 0.0;
    if constexpr (Mix & 1) out += ws.slots[FILTER_LOW].f;
    if constexpr (Mix & 2) out += ws.slots[FILTER_HIGH].f;
    if constexpr (Mix & 4) {
        out += ws.slots[FILTER_LOW].f;
        out -= ws.slots[FILTER_HIGH].f;
    }
    sp[-1] = out;
}

// --- Distortion -----------------------------------------------------------------

struct DistortionParams {
    ShapeCurve drive;
};

inline void RunDistortion(const DistortionParams& p, double* sp) { sp[-1] = Waveshape(sp[-1], p.drive); }
