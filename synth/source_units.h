// source_units.h - the envelope and oscillator units: the two that make sound
// out of nothing. Both push one value.
//
//     RunEnvelope(params, instrument, workspace, sp);         // sp[0] = level * gain
//     RunOscillator<OSC_SINE>(params, instrument, workspace, sp);
//
// Here and in the other unit headers `sp` points one past the top value of the
// signal stack: sp[-1] is the top, sp[0] is where a push goes.
#pragma once

#include <cstdint>

#include "synth/signal_math.h"
#include "synth/synth_memory.h"
#include "synth/unit_kinds.h"

// --- Envelope -------------------------------------------------------------------

enum EnvelopeSlot : uint8_t {
    ENVELOPE_STATE = 0,     // stage, an integer (EnvelopeState)
    ENVELOPE_LEVEL = 1,     // current level; unit 0's is recorded for the host
    ENVELOPE_GAIN_MOD = 2,  // added to the gain; written by store units
};

enum EnvelopeState : int32_t { ENV_ATTACK = 0, ENV_DECAY = 1, ENV_SUSTAIN = 2, ENV_RELEASE = 3, ENV_OFF = 4 };

struct EnvelopeParams {
    double attackStep;  // 2^(-24 attack) and so on
    double decayStep;
    double releaseStep;
    double sustain;
    double gain;
    bool gainModulated;  // false: no store writes ENVELOPE_GAIN_MOD, which stays 0
    bool stageStored;    // a store writes ENVELOPE_STATE or ENVELOPE_LEVEL
};

inline void RunEnvelope(const EnvelopeParams& p, const InstrumentWorkspace& w, UnitWorkspace& ws, double* sp) {
    Slot& state = ws.slots[ENVELOPE_STATE];
    Slot& level = ws.slots[ENVELOPE_LEVEL];
    const double gainMod = p.gainModulated ? static_cast<double>(ws.slots[ENVELOPE_GAIN_MOD].f) : 0.0;
    // Released and off, with stage and level only this unit writes: the level
    // is 0, and the run below would go to RELEASE, step below 0 and come back
    // to OFF at level 0, writing what the slots already hold.
    if (!p.stageStored && w.releaseCount != 0 && state.i == ENV_OFF) {
        sp[0] = 0.0 * (p.gain + gainMod);
        return;
    }
    if (w.releaseCount != 0) state.i = ENV_RELEASE;  // at every run while the note is released
    double l = level.f;
    switch (state.i) {
        case ENV_ATTACK: {
            double next = l + p.attackStep;
            if (next < 1.0) {
                l = next;
            } else {
                l = 1.0;
                state.i = ENV_DECAY;
            }
            level.f = static_cast<float>(l);
            break;
        }
        case ENV_DECAY: {
            double next = l - p.decayStep;
            if (next > p.sustain) {
                l = next;
            } else if (next <= p.sustain) {
                l = p.sustain;
                state.i = ENV_SUSTAIN;
            }
            level.f = static_cast<float>(l);
            break;
        }
        case ENV_RELEASE: {
            double next = l - p.releaseStep;
            if (next > 0.0) {
                l = next;
            } else if (next <= 0.0) {
                l = 0.0;
                state.i = ENV_OFF;
            }
            level.f = static_cast<float>(l);
            break;
        }
        default:  // SUSTAIN holds; a stage number written by a store acts the same
            break;
    }
    // The level goes on unrounded; the slot keeps its rounding.
    sp[0] = l * (p.gain + gainMod);
}

// --- Oscillator -----------------------------------------------------------------

enum OscillatorSlot : uint8_t {
    OSCILLATOR_PHASE = 0,          // position in the cycle, [0, 1)
    OSCILLATOR_TRANSPOSE_MOD = 1,  // added to transpose: 1/128 is a semitone; written by store units
};

struct OscillatorParams {
    double transposeOffset;  // transpose - 0.5
    double detuneOffset;     // 2 (detune - 0.5)
    double phaseOffset;
    Divisor color;
    Divisor oneMinusColor;
    ShapeCurve shape;
    double gain;
    double freqScale;  // NOTE_FREQ_SCALE, or LFO_FREQ_SCALE for an LFO
    bool addNote;      // not an LFO: the instrument's note adds to the pitch
    uint16_t memo;     // its entry in Synth.pitchMemos
    bool transposeModulated;  // false: no store writes OSCILLATOR_TRANSPOSE_MOD, which stays 0
    bool phaseStored;         // a store writes OSCILLATOR_PHASE, which then may hold anything
};

// Sets `memo` to the phase step at `pitch`. Out of line: the power of two is
// long code that most samples skip.
[[gnu::noinline]] inline void NewPitch(PitchMemo& memo, double pitch, double freqScale) {
    memo.pitch = pitch;
    memo.increment = Exp2(pitch * static_cast<double>(SEMITONE)) * freqScale;
}

// The phase step at `pitch`; the power of two is taken only when the pitch
// changes, which it does only with the note or a modulation.
[[gnu::always_inline]] inline double OscillatorIncrement(const OscillatorParams& p, double pitch) {
    PitchMemo& memo = Synth.pitchMemos[p.memo];
    if (pitch != memo.pitch) [[unlikely]]
        NewPitch(memo, pitch, p.freqScale);
    return memo.increment;
}

// Wave is the waveform's flag bit (OSC_SINE, OSC_TRISAW, OSC_PULSE,
// OSC_NOISE), or 0 for none, which gives silence.
template <uint8_t Wave>
[[gnu::always_inline]] inline void RunOscillator(const OscillatorParams& p, const InstrumentWorkspace& w,
                                                 UnitWorkspace& ws, double* sp) {
    const double transposeMod =
        p.transposeModulated ? static_cast<double>(ws.slots[OSCILLATOR_TRANSPOSE_MOD].f) : 0.0;
    double pitch = (p.transposeOffset + transposeMod) * 128.0;
    pitch = pitch + p.detuneOffset;
    if (p.addNote) pitch = pitch + static_cast<double>(w.note);
    const double increment = OscillatorIncrement(p, pitch);
    // The waveform is taken at the unrounded phase; the slot keeps its rounding.
    // When only this unit writes its phase slot, the slot holds 0 or more and
    // the step is 0 or more (or NaN), so y is 1 or more and y < 2 is the one
    // test of RemainderByOne that can hold; the phase is then a multiple of
    // 2^-52 in [0, 1), so that with no phase offset (phase + 0) + 1 is exact
    // and its remainder by 1 is the phase itself.
    const bool ownPhase = !p.phaseStored;
    const double y = (increment + static_cast<double>(ws.slots[OSCILLATOR_PHASE].f)) + 1.0;
    const double phase = ownPhase && y < 2.0 ? y - 1.0 : RemainderByOne(y);
    ws.slots[OSCILLATOR_PHASE].f = static_cast<float>(phase);
    const double t = ownPhase && p.phaseOffset == 0.0 ? phase : RemainderByOne((phase + p.phaseOffset) + 1.0);
    double wave = 0.0;
    if constexpr (Wave == OSC_SINE) {
        wave = SineWave(t, p.color);
    } else if constexpr (Wave == OSC_TRISAW) {
        wave = TriSawWave(t, p.color, p.oneMinusColor);
    } else if constexpr (Wave == OSC_PULSE) {
        wave = PulseWave(t, p.color.value);
    } else if constexpr (Wave == OSC_NOISE) {
        wave = NextRandom();
    }
    sp[0] = Waveshape(wave, p.shape) * p.gain;
}
