// units.h - the unit machine's units, run on a signal stack of doubles.
//
// A program is decoded once (DecodeUnit) into DecodedUnits that carry their
// transformed parameters, so the per-sample path never rereads the parameter
// stream; the arithmetic is the same as reading it afresh every sample.
//
// The signal stack is a plain array of doubles. A valid program uses it the
// same way at every sample, so each decoded unit knows the stack depth it runs
// at, and units address the stack through `sp`, which points one past the top
// value (sp[-1] is the top, sp[0] is where a push goes):
//
//     double stack[SIGNAL_STACK_DEPTH] = {x};
//     const uint8_t* reader = params;
//     DecodedUnit unit = DecodeUnit(OP_FILTER, 0, 1, reader, song, &delayCursor);
//     RunUnit(unit, Synth.instruments[0], stack + unit.depth);   // stack[0] is filtered
//
// Opcodes, parameter byte counts and signal stack effects are in the tables below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "synth/signal_math.h"
#include "synth/synth_memory.h"

enum Opcode : uint8_t {
    OP_END = 0,
    OP_ENVELOPE = 1,
    OP_OSCILLATOR = 2,
    OP_FILTER = 3,
    OP_DISTORTION = 4,
    OP_DELAY = 5,
    OP_OPERATOR = 6,
    OP_STORE = 7,
    OP_PAN = 8,
    OP_OUTPUT = 9,
    OP_ACCUMULATE = 10,
    OP_NOOP = 11,
    OP_LAST = OP_NOOP,
};

// Parameter bytes per opcode; a store unit's 16-bit target word comes on top of its 1.
constexpr uint32_t UNIT_PARAM_BYTES[OP_LAST + 1] = {0, 5, 7, 3, 1, 5, 1, 1, 0, 2, 1, 0};
constexpr uint32_t STORE_TARGET_BYTES = 2;

enum EnvelopeState : int32_t { ENV_ATTACK = 0, ENV_DECAY = 1, ENV_SUSTAIN = 2, ENV_RELEASE = 3, ENV_OFF = 4 };

enum OscillatorFlags : uint8_t { OSC_SINE = 1, OSC_TRISAW = 2, OSC_PULSE = 4, OSC_NOISE = 8, OSC_LFO = 16 };
enum FilterFlags : uint8_t { FILTER_LOWPASS = 1, FILTER_HIGHPASS = 2, FILTER_PEAK = 8 };

enum Operation : uint8_t {
    OPER_POP = 1,
    OPER_ADD_POP = 2,
    OPER_MUL_POP = 3,
    OPER_PUSH = 4,
    OPER_EXCHANGE = 5,
    OPER_ADD = 6,
    OPER_MUL = 7,
    OPER_STEREO_ADD_POP = 8,
    OPER_LOAD_NOTE = 9,
    // 0 and 10..255: stereo mul-pop
};

constexpr uint16_t STORE_INDEX_MASK = 0x3FFF;
constexpr uint16_t STORE_ADD = 0x4000;
constexpr uint16_t STORE_POP = 0x8000;

constexpr uint8_t PAIR_MAIN = 0;
constexpr uint8_t PAIR_AUX = 8;

// How a unit uses the signal stack: values it needs below it, net change of
// the depth, and the most places it occupies above the depth it finds (its
// working values and results included).
struct StackUse {
    uint32_t inputs;
    int32_t net;
    uint32_t peakAbove;
};

// `params` points at the unit's parameter bytes (a store's target word included).
StackUse UnitStackUse(uint8_t opcode, const uint8_t* params);

struct EnvelopeUnit {
    double rate[4];  // indexed by stage: attack, decay, (unused), release steps
    double sustain;
    double gain;
};

struct OscillatorUnit {
    double transposeOffset;  // transpose - 0.5
    double detuneOffset;     // 2 (detune - 0.5)
    double phaseOffset;
    Divisor color;
    Divisor oneMinusColor;
    ShapeCurve shape;
    double gain;
    double freqScale;     // NOTE_FREQ_SCALE or LFO_FREQ_SCALE
    double cachedPitch;   // last pitch s, and 2^(s * SEMITONE) * freqScale for it
    double cachedIncrement;
};

struct FilterUnit {
    double frequency;
    double resonance;
};

struct DistortionUnit {
    ShapeCurve drive;
};

struct DelayUnit {
    double pregain;
    double dry;
    double feedback;
    uint32_t firstLine;  // where the delay cursor stands when this unit runs
    uint32_t lineCount;
};

struct StoreUnit {
    double factor;  // 2 (amount - 0.5)
    uint32_t targetOffset;  // byte offset of the target word within an InstrumentWorkspace
    uint16_t index;
    bool add;
    bool pop;
};

struct OutputUnit {
    double mainGain;
    double auxGain;
};

// What RunUnit dispatches on: the opcode refined by the unit's raw byte, so
// that each waveform, filter output mix and operation gets straight-line code.
enum UnitKind : uint8_t {
    KIND_ENVELOPE,
    KIND_OSC_SILENT,  // no waveform bit
    KIND_OSC_SINE,
    KIND_OSC_TRISAW,
    KIND_OSC_PULSE,
    KIND_OSC_NOISE,
    KIND_FILTER_MIX,  // + the FilterMix of its flags, 0..7
    KIND_DISTORTION = KIND_FILTER_MIX + 8,
    KIND_DELAY,
    KIND_OPERATOR,  // stereo mul-pop (operation 0, 10..255); the others follow in operation order
    KIND_OPER_POP,
    KIND_OPER_ADD_POP,
    KIND_OPER_MUL_POP,
    KIND_OPER_PUSH,
    KIND_OPER_EXCHANGE,
    KIND_OPER_ADD,
    KIND_OPER_MUL,
    KIND_OPER_STEREO_ADD_POP,
    KIND_OPER_LOAD_NOTE,
    KIND_STORE,
    KIND_PAN,
    KIND_OUTPUT,
    KIND_ACCUMULATE,
    KIND_NOOP,
    KIND_END,  // after a program's last unit
    KIND_COUNT,
};

// Filter flags folded into 0..7: bit 0 LOWPASS, bit 1 HIGHPASS, bit 2 PEAK.
constexpr uint8_t FilterMix(uint8_t flags) {
    return static_cast<uint8_t>((flags & (FILTER_LOWPASS | FILTER_HIGHPASS)) | ((flags & FILTER_PEAK) ? 4 : 0));
}
constexpr uint8_t FilterFlags(uint8_t mix) {
    return static_cast<uint8_t>((mix & 3) | ((mix & 4) ? FILTER_PEAK : 0));
}

struct DecodedUnit {
    uint8_t opcode;
    uint8_t kind;
    uint8_t raw;     // oscillator/filter flags, operation, pairSelect, lineCount
    uint8_t depth;   // signal stack depth when the unit runs
    int8_t net;      // change of the depth by the unit
    uint16_t place;  // k: the unit owns units[k] of its instrument
    // Where the unit runs, fixed once its song is selected: its instrument,
    // its workspace and its place on the render thread's signal stack.
    InstrumentWorkspace* instrument;
    UnitWorkspace* workspace;
    double* sp;
    union {
        EnvelopeUnit envelope;
        OscillatorUnit oscillator;
        FilterUnit filter;
        DistortionUnit distortion;
        DelayUnit delay;
        StoreUnit store;
        OutputUnit output;
    };
};

// Lengths of the DelayLines in use, 0 taken as 1; set by DecodeUnit.
extern uint32_t DelayLineLength[DELAY_LINE_COUNT];

// Decodes the unit `opcode` at place `place`, run at stack depth `depth`, reading its parameter bytes from
// `reader` (which advances) into Synth.paramScratch. Delay units take their
// lines from *delayCursor on and advance it. The song must be valid.
DecodedUnit DecodeUnit(uint8_t opcode, uint16_t place, uint8_t depth, const uint8_t*& reader, const SongData& song,
                       uint32_t* delayCursor);

// --- Units -------------------------------------------------------------------

inline void RunEnvelope(const EnvelopeUnit& u, InstrumentWorkspace& w, UnitWorkspace& ws, double* sp) {
    Slot& state = ws.slots[0];
    Slot& level = ws.slots[1];
    if (w.releaseCount != 0) state.i = ENV_RELEASE;
    double l = level.f;
    switch (state.i) {
        case ENV_ATTACK: {
            double next = l + u.rate[ENV_ATTACK];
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
            double next = l - u.rate[ENV_DECAY];
            if (next > u.sustain) {
                l = next;
            } else if (next <= u.sustain) {
                l = u.sustain;
                state.i = ENV_SUSTAIN;
            }
            level.f = static_cast<float>(l);
            break;
        }
        case ENV_RELEASE: {
            double next = l - u.rate[ENV_RELEASE];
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
    sp[0] = l * (u.gain + static_cast<double>(ws.slots[2].f));
}

inline double OscillatorIncrement(OscillatorUnit& u, double pitch) {
    if (pitch != u.cachedPitch) {  // the pitch changes only with the note or a modulation
        u.cachedPitch = pitch;
        u.cachedIncrement = Exp2(pitch * static_cast<double>(SynthConstants.semitone)) * u.freqScale;
    }
    return u.cachedIncrement;
}

[[gnu::always_inline]] inline void RunOscillator(OscillatorUnit& u, uint8_t flags, const InstrumentWorkspace& w, UnitWorkspace& ws,
                          double* sp) {
    double pitch = (u.transposeOffset + static_cast<double>(ws.slots[1].f)) * 128.0;
    pitch = pitch + u.detuneOffset;
    if (!(flags & OSC_LFO)) pitch = pitch + static_cast<double>(w.note);
    double increment = OscillatorIncrement(u, pitch);
    double p = RemainderByOne((increment + static_cast<double>(ws.slots[0].f)) + 1.0);
    ws.slots[0].f = static_cast<float>(p);
    double t = RemainderByOne((p + u.phaseOffset) + 1.0);
    double wave = 0.0;  // no waveform bit: silence
    if (flags & OSC_SINE) {
        wave = SineWave(t, u.color);
    } else if (flags & OSC_TRISAW) {
        wave = TriSawWave(t, u.color, u.oneMinusColor);
    } else if (flags & OSC_PULSE) {
        wave = PulseWave(t, u.color.value);
    } else if (flags & OSC_NOISE) {
        wave = NextRandom();
    }
    sp[0] = Waveshape(wave, u.shape) * u.gain;
}

[[gnu::always_inline]] inline void RunFilter(const FilterUnit& u, uint8_t flags, UnitWorkspace& ws, double* sp) {
    double x = sp[-1];
    double sum = u.frequency + static_cast<double>(ws.slots[4].f);
    double f = static_cast<float>(sum * sum);
    double band = ws.slots[2].f;
    double low = static_cast<double>(ws.slots[0].f) + f * band;
    ws.slots[0].f = static_cast<float>(low);
    double high = (x - low) - u.resonance * band;
    ws.slots[1].f = static_cast<float>(high);
    ws.slots[2].f = static_cast<float>(band + f * high);
    double out = 0.0;
    if (flags & FILTER_LOWPASS) out += ws.slots[0].f;
    if (flags & FILTER_HIGHPASS) out += ws.slots[1].f;
    if (flags & FILTER_PEAK) {
        out += ws.slots[0].f;
        out -= ws.slots[1].f;
    }
    sp[-1] = out;
}

inline void RunDistortion(const DistortionUnit& u, double* sp) {
    sp[-1] = Waveshape(sp[-1], u.drive);
}

// One feedback comb: reads the delayed sample into `acc`, writes back
// feedback * d - in, and steps the write index. Returns the new write index.
[[gnu::always_inline]] inline uint32_t RunDelayLine(DelayLine& line, uint32_t length, double feedback, double in,
                                                    double& acc) {
    uint32_t j = line.writeIndex;
    double d = line.samples[j];
    acc = acc + d;
    line.samples[j] = static_cast<float>(feedback * d - in);
    ++j;
    if (j >= length) j = 0;
    line.writeIndex = j;
    return j;
}

inline void RunDelay(const DelayUnit& u, double* sp) {
    double x = sp[-1];
    double acc = x * u.dry;
    double in = (x * u.pregain) * u.pregain;
    DelayLine* line = &Synth.delayLines[u.firstLine];
    const uint32_t* length = &DelayLineLength[u.firstLine];
    for (uint32_t i = 0; i < u.lineCount; ++i, ++line) {
        const uint32_t j = RunDelayLine(*line, length[i], u.feedback, in, acc);
        // Many lines stream through memory at once; fetch a little ahead of each.
        __builtin_prefetch(&line->samples[(j + 32) & (DELAY_LINE_SAMPLES - 1)], 1);
    }
    sp[-1] = acc;
}

// RunDelay for a unit whose lines are known when the program is compiled:
// the same arithmetic in the same order, with the loop unrolled and each
// line's address a constant. (Prefetching ahead, as RunDelay does, did not
// pay off here.)
template <uint32_t FirstLine, uint32_t LineCount>
[[gnu::always_inline]] inline void RunDelayLines(double pregain, double dry, double feedback, double* sp) {
    double x = sp[-1];
    double acc = x * dry;
    double in = (x * pregain) * pregain;
    [&]<size_t... I>(std::index_sequence<I...>) {
        (
            RunDelayLine(Synth.delayLines[FirstLine + I], DelayLineLength[FirstLine + I], feedback, in, acc),
            ...);
    }(std::make_index_sequence<LineCount>{});
    sp[-1] = acc;
}

[[gnu::always_inline]] inline void RunOperator(uint8_t operation, const InstrumentWorkspace& w, double* sp) {
    // a = sp[-1], b = sp[-2], c = sp[-3], d = sp[-4]
    switch (operation) {
        case OPER_POP:
            break;
        case OPER_ADD_POP:
            sp[-2] = sp[-2] + sp[-1];
            break;
        case OPER_MUL_POP:
            sp[-2] = sp[-2] * sp[-1];
            break;
        case OPER_PUSH:
            sp[0] = sp[-1];
            break;
        case OPER_EXCHANGE: {
            double a = sp[-1];
            sp[-1] = sp[-2];
            sp[-2] = a;
            break;
        }
        case OPER_ADD:
            sp[-1] = sp[-1] + sp[-2];
            break;
        case OPER_MUL:
            sp[-1] = sp[-1] * sp[-2];
            break;
        case OPER_STEREO_ADD_POP:
            sp[-3] = sp[-3] + sp[-1];  // left: c + a
            sp[-4] = sp[-4] + sp[-2];  // right: d + b
            break;
        case OPER_LOAD_NOTE:
            sp[0] = static_cast<double>(w.note) * static_cast<double>(SynthConstants.paramScale);
            break;
        default:  // 0 and 10..255: stereo mul-pop
            sp[-3] = sp[-3] * sp[-1];
            sp[-4] = sp[-4] * sp[-2];
            break;
    }
}

inline void RunStore(const StoreUnit& u, InstrumentWorkspace& w, double* sp) {
    double v = u.factor * sp[-1];
    Slot& target = *reinterpret_cast<Slot*>(reinterpret_cast<char*>(&w) + u.targetOffset);
    if (u.add) v = v + static_cast<double>(target.f);
    target.f = static_cast<float>(v);  // with STORE_POP the depth after the unit drops by one
}

inline void RunPan(double* sp) {
    double a = sp[-1] * static_cast<double>(SynthConstants.half);
    sp[-1] = a;
    sp[0] = a;
}

inline void RunOutput(const OutputUnit& u, InstrumentWorkspace& w, double* sp) {
    double left = sp[-1];
    double right = sp[-2];
    w.auxLeft.f = static_cast<float>(left * u.auxGain);
    w.auxRight.f = static_cast<float>(right * u.auxGain);
    w.mainLeft.f = static_cast<float>(left * u.mainGain);
    w.mainRight.f = static_cast<float>(right * u.mainGain);
}

inline void RunAccumulate(uint8_t pairSelect, double* sp) {
    double left = 0.0;
    double right = 0.0;
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
        const InstrumentWorkspace& w = Synth.instruments[i];
        const Slot& l = pairSelect == PAIR_AUX ? w.auxLeft : w.mainLeft;
        const Slot& r = pairSelect == PAIR_AUX ? w.auxRight : w.mainRight;
        left = left + static_cast<double>(l.f);
        right = right + static_cast<double>(r.f);
    }
    sp[0] = right;
    sp[1] = left;
}

// Runs one decoded unit of instrument workspace `w` (its own workspace `ws`); sp = stack + u.depth.
// Each case passes its flags or operation as a constant, so the unit's own
// tests fold away.
[[gnu::always_inline]] inline void RunUnit(DecodedUnit& u, InstrumentWorkspace& w, UnitWorkspace& ws, double* sp) {
    const uint8_t lfo = u.raw & OSC_LFO;
    switch (u.kind) {
        case KIND_ENVELOPE: RunEnvelope(u.envelope, w, ws, sp); break;
        case KIND_OSC_SILENT: RunOscillator(u.oscillator, lfo, w, ws, sp); break;
        case KIND_OSC_SINE: RunOscillator(u.oscillator, lfo | OSC_SINE, w, ws, sp); break;
        case KIND_OSC_TRISAW: RunOscillator(u.oscillator, lfo | OSC_TRISAW, w, ws, sp); break;
        case KIND_OSC_PULSE: RunOscillator(u.oscillator, lfo | OSC_PULSE, w, ws, sp); break;
        case KIND_OSC_NOISE: RunOscillator(u.oscillator, lfo | OSC_NOISE, w, ws, sp); break;
        case KIND_FILTER_MIX + 0: RunFilter(u.filter, FilterFlags(0), ws, sp); break;
        case KIND_FILTER_MIX + 1: RunFilter(u.filter, FilterFlags(1), ws, sp); break;
        case KIND_FILTER_MIX + 2: RunFilter(u.filter, FilterFlags(2), ws, sp); break;
        case KIND_FILTER_MIX + 3: RunFilter(u.filter, FilterFlags(3), ws, sp); break;
        case KIND_FILTER_MIX + 4: RunFilter(u.filter, FilterFlags(4), ws, sp); break;
        case KIND_FILTER_MIX + 5: RunFilter(u.filter, FilterFlags(5), ws, sp); break;
        case KIND_FILTER_MIX + 6: RunFilter(u.filter, FilterFlags(6), ws, sp); break;
        case KIND_FILTER_MIX + 7: RunFilter(u.filter, FilterFlags(7), ws, sp); break;
        case KIND_DISTORTION: RunDistortion(u.distortion, sp); break;
        case KIND_DELAY: RunDelay(u.delay, sp); break;
        case KIND_OPERATOR: RunOperator(0, w, sp); break;
        case KIND_OPER_POP: break;
        case KIND_OPER_ADD_POP: RunOperator(OPER_ADD_POP, w, sp); break;
        case KIND_OPER_MUL_POP: RunOperator(OPER_MUL_POP, w, sp); break;
        case KIND_OPER_PUSH: RunOperator(OPER_PUSH, w, sp); break;
        case KIND_OPER_EXCHANGE: RunOperator(OPER_EXCHANGE, w, sp); break;
        case KIND_OPER_ADD: RunOperator(OPER_ADD, w, sp); break;
        case KIND_OPER_MUL: RunOperator(OPER_MUL, w, sp); break;
        case KIND_OPER_STEREO_ADD_POP: RunOperator(OPER_STEREO_ADD_POP, w, sp); break;
        case KIND_OPER_LOAD_NOTE: RunOperator(OPER_LOAD_NOTE, w, sp); break;
        case KIND_STORE: RunStore(u.store, w, sp); break;
        case KIND_PAN: RunPan(sp); break;
        case KIND_OUTPUT: RunOutput(u.output, w, sp); break;
        case KIND_ACCUMULATE: RunAccumulate(u.raw, sp); break;
        default: break;  // no-op
    }
}

inline void RunUnit(DecodedUnit& u, InstrumentWorkspace& w, double* sp) { RunUnit(u, w, w.units[u.place], sp); }
