// specialised_program.h - builds straight-line copies of a song's programs at
// compile time (see fast_path.h for how they are picked).
//
// ParseSongShapes reads an instruction stream and a parameter stream in a
// constant expression and gives each unit's shape; MakeSpecialisedSong turns
// those shapes into one function per program. Each function runs its units in
// order through the same unit routines as the unit machine (units.h), with the
// unit kind, flags, operation, store target, delay lines, stack place and
// parameter values as constants, and the signal stack as a local array that the
// compiler keeps in registers once every unit is inlined. The parameter values
// are derived here the way DecodeUnit derives them, and UseSong checks them bit
// for bit against the decoded units before it picks the programs. Units whose
// results nothing can observe are left out (SkipUnobservedUnits), and a whole
// sample runs as one function in which pairs of independent instruments take
// turns unit by unit (RunShapedSample).
//
//     inline constexpr uint8_t Instructions[] = {...}, Params[] = {...};
//     constexpr SongShapes Shapes = ParseSongShapes(Instructions, sizeof Instructions, Params, sizeof Params);
//     const SpecialisedSong Programs = MakeSpecialisedSong<Shapes>();
//     RegisterSpecialisedSong(Programs);
//
// Include it in one translation unit per song: every program is instantiated there.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "synth/fast_path.h"
#include "synth/render.h"
#include "synth/units.h"

struct ProgramShapes {
    UnitShape units[UNITS_PER_INSTRUMENT] = {};
    bool skip[UNITS_PER_INSTRUMENT] = {};  // nothing observes what the unit computes (SkipUnobservedUnits)
    uint32_t count = 0;
};

struct SongShapes {
    ProgramShapes programs[PROGRAM_COUNT] = {};
};

// Whether anything reads store target word `index` of the program's workspace:
// the recorded envelope (unit 0), the output words (the mix and the render
// loop), the slots a unit's own code reads, and targets of adding stores.
constexpr bool TargetIsRead(const ProgramShapes& program, uint16_t index) {
    if (index >= OUTPUT_SLOTS_FIRST || index < SLOTS_PER_UNIT) return true;
    for (uint32_t k = 0; k < program.count; ++k)
        if (program.units[k].kind == KIND_STORE && program.units[k].storeAdd && program.units[k].storeIndex == index)
            return true;
    uint32_t place = index / SLOTS_PER_UNIT, slot = index % SLOTS_PER_UNIT;
    if (place >= program.count) return false;  // no unit there
    uint8_t kind = program.units[place].kind;
    if (kind == KIND_ENVELOPE) return slot <= 2;                                // stage, level, gain
    if (kind >= KIND_OSC_SILENT && kind <= KIND_OSC_NOISE) return slot <= 1;    // phase, pitch
    if (kind >= KIND_FILTER_MIX && kind < KIND_FILTER_MIX + 8) return slot <= 2 || slot == 4;  // state, frequency
    return false;
}

// Marks the units whose work nothing can observe, so the specialised programs
// leave them out: stores into words nobody reads, and an oscillator whose value
// only feeds such stores before it is popped (unless it draws noise, which
// advances the shared seed, or an adding store reads its slots). The samples,
// the envelope record and the delay lines come out the same; the skipped
// units' unread slots and phases keep whatever they held.
constexpr void SkipUnobservedUnits(ProgramShapes& program) {
    for (uint32_t k = 0; k < program.count; ++k) {
        const UnitShape& u = program.units[k];
        program.skip[k] = u.kind == KIND_STORE && !TargetIsRead(program, u.storeIndex);
    }
    for (uint32_t k = 0; k < program.count; ++k) {
        const UnitShape& u = program.units[k];
        if (u.kind < KIND_OSC_SILENT || u.kind >= KIND_OSC_NOISE) continue;  // not an oscillator, or noise
        bool slotsAdded = false;
        for (uint32_t j = 0; j < program.count; ++j) {
            const UnitShape& v = program.units[j];
            slotsAdded |= v.kind == KIND_STORE && v.storeAdd && v.storeIndex / SLOTS_PER_UNIT == k;
        }
        uint32_t j = k + 1;
        while (j < program.count && program.units[j].kind == KIND_STORE && !program.units[j].storePop && program.skip[j])
            ++j;
        if (j >= program.count || slotsAdded) continue;
        const UnitShape& end = program.units[j];
        bool popped = end.kind == KIND_OPER_POP || (end.kind == KIND_STORE && end.storePop && program.skip[j]);
        if (popped) program.skip[k] = true;
    }
}

// The parameter values DecodeUnit derives from a unit's bytes, for FoldedValues.
struct FoldedParams {
    EnvelopeUnit envelope;
    OscillatorUnit oscillator;
    FilterUnit filter;
    DistortionUnit distortion;
    DelayUnit delay;
    StoreUnit store;
    OutputUnit output;
};

constexpr Divisor ConstantDivisor(double value) {
    // A positive power of two within MakeDivisor's exponent range: all mantissa bits clear.
    uint64_t bits = std::bit_cast<uint64_t>(value);
    int32_t exponent = static_cast<int32_t>((bits >> 52) & 0x7FF) - 1022;  // as frexp gives it
    bool powerOfTwo = value > 0.0 && (bits & 0xFFFFFFFFFFFFFull) == 0 && exponent > -1020 && exponent < 1020;
    return {value, powerOfTwo ? 1.0 / value : 0.0};
}

constexpr ShapeCurve ConstantShapeCurve(double amount) {
    double k = 2.0 * (amount - 0.5);
    double m = (2.0 * k) / (1.0 - k);
    return {m, 1.0 + m};
}

constexpr FoldedParams ParseFoldedParams(uint8_t opcode, const uint8_t* bytes) {
    double p[8] = {};
    for (uint32_t i = 0; i < UNIT_PARAM_BYTES[opcode]; ++i) p[i] = static_cast<float>(bytes[i] / 128.0);
    FoldedParams f{};
    switch (opcode) {
        case OP_ENVELOPE: f.envelope.sustain = p[2], f.envelope.gain = p[4]; break;
        case OP_OSCILLATOR:
            f.oscillator.transposeOffset = p[0] - 0.5;
            f.oscillator.detuneOffset = 2.0 * (p[1] - 0.5);
            f.oscillator.phaseOffset = p[2];
            f.oscillator.color = ConstantDivisor(p[3]);
            f.oscillator.oneMinusColor = ConstantDivisor(1.0 - p[3]);
            f.oscillator.shape = ConstantShapeCurve(p[4]);
            f.oscillator.gain = p[5];
            break;
        case OP_FILTER: f.filter.frequency = p[0], f.filter.resonance = p[1]; break;
        case OP_DISTORTION: f.distortion.drive = ConstantShapeCurve(p[0]); break;
        case OP_DELAY: f.delay.pregain = p[0], f.delay.dry = p[1], f.delay.feedback = p[2]; break;
        case OP_STORE: f.store.factor = 2.0 * (p[0] - 0.5); break;
        case OP_OUTPUT: f.output.mainGain = p[0], f.output.auxGain = p[1]; break;
        default: break;
    }
    return f;
}

// The shapes of a valid song's units, as DecodeUnit and DecodeSong would give
// them. A stream that is not well formed stops the compilation (a throw in a
// constant expression); a shape that differs from the decoded one only keeps
// UseSong from picking the programs.
constexpr SongShapes ParseSongShapes(const uint8_t* instructions, size_t instructionBytes, const uint8_t* params,
                                     size_t paramBytes) {
    SongShapes song;
    size_t i = 0, r = 0;
    uint32_t delayCursor = 0;
    for (ProgramShapes& program : song.programs) {
        int32_t depth = 0;
        for (;;) {
            if (i >= instructionBytes) throw "instruction stream ends inside a program";
            uint8_t opcode = instructions[i++];
            if (opcode == OP_END) break;
            if (opcode > OP_LAST || program.count >= UNITS_PER_INSTRUMENT) throw "not a valid program";
            uint32_t bytes = UNIT_PARAM_BYTES[opcode] + (opcode == OP_STORE ? STORE_TARGET_BYTES : 0);
            if (r + bytes > paramBytes) throw "parameter stream too short";
            const uint8_t* p = params + r;
            r += bytes;
            UnitShape& u = program.units[program.count++];
            u.depth = static_cast<uint8_t>(depth);
            u.raw = UNIT_PARAM_BYTES[opcode] ? p[UNIT_PARAM_BYTES[opcode] - 1] : 0;
            int32_t net = 0;
            switch (opcode) {
                case OP_ENVELOPE: u.kind = KIND_ENVELOPE; net = 1; break;
                case OP_OSCILLATOR:
                    u.kind = (u.raw & OSC_SINE)     ? KIND_OSC_SINE
                             : (u.raw & OSC_TRISAW) ? KIND_OSC_TRISAW
                             : (u.raw & OSC_PULSE)  ? KIND_OSC_PULSE
                             : (u.raw & OSC_NOISE)  ? KIND_OSC_NOISE
                                                    : KIND_OSC_SILENT;
                    net = 1;
                    break;
                case OP_FILTER: u.kind = static_cast<uint8_t>(KIND_FILTER_MIX + FilterMix(u.raw)); break;
                case OP_DISTORTION: u.kind = KIND_DISTORTION; break;
                case OP_DELAY:
                    u.kind = KIND_DELAY;
                    u.firstLine = static_cast<uint16_t>(delayCursor);
                    u.lineCount = u.raw;
                    delayCursor += u.raw;
                    break;
                case OP_OPERATOR: {
                    uint8_t op = u.raw;
                    u.kind = static_cast<uint8_t>(KIND_OPERATOR + (op >= 1 && op <= OPER_LOAD_NOTE ? op : 0));
                    net = op == OPER_POP || op == OPER_ADD_POP || op == OPER_MUL_POP          ? -1
                          : op == OPER_PUSH || op == OPER_LOAD_NOTE                           ? 1
                          : op == OPER_EXCHANGE || op == OPER_ADD || op == OPER_MUL ? 0
                                                                                              : -2;
                    break;
                }
                case OP_STORE: {
                    uint16_t target = static_cast<uint16_t>(p[1] | (p[2] << 8));
                    u.kind = KIND_STORE;
                    u.storeIndex = target & STORE_INDEX_MASK;
                    u.storeAdd = (target & STORE_ADD) != 0;
                    u.storePop = (target & STORE_POP) != 0;
                    net = u.storePop ? -1 : 0;
                    break;
                }
                case OP_PAN: u.kind = KIND_PAN; net = 1; break;
                case OP_OUTPUT: u.kind = KIND_OUTPUT; net = -2; break;
                case OP_ACCUMULATE: u.kind = KIND_ACCUMULATE; net = 2; break;
                default: u.kind = KIND_NOOP; break;
            }
            FoldedValues(u.kind, ParseFoldedParams(opcode, p), u.values);
            u.raw = ShapeRaw(u.kind, u.raw);
            depth += net;
            if (depth < 0 || depth > static_cast<int32_t>(SIGNAL_STACK_DEPTH)) throw "signal stack out of range";
        }
        SkipUnobservedUnits(program);
    }
    return song;
}

// Byte offset of store target word `index` within an InstrumentWorkspace: the
// unit slots and then the four output words follow each other without a gap.
constexpr uint32_t StoreTargetOffset(uint16_t index) {
    return static_cast<uint32_t>(offsetof(InstrumentWorkspace, units) + index * sizeof(Slot));
}
static_assert(offsetof(InstrumentWorkspace, auxLeft) == StoreTargetOffset(OUTPUT_SLOTS_FIRST));
static_assert(offsetof(InstrumentWorkspace, mainRight) == StoreTargetOffset(OUTPUT_SLOTS_FIRST + 3));

// Folded parameter value i of unit shape U.
template <UnitShape U, uint32_t I>
constexpr double Folded = std::bit_cast<double>(U.values[I]);

// Unit `K` of program `P`, with shape `U`, on the local signal stack. The unit
// records are built from the folded values, so the compiler sees constants.
template <UnitShape U, bool Skip, uint32_t P, uint32_t K>
[[gnu::always_inline]] inline void RunShapedUnit(double* stack) {
    DecodedUnit& d = CurrentSong.units[P][K];
    InstrumentWorkspace& w = Synth.instruments[P];
    UnitWorkspace& ws = w.units[K];
    double* sp = stack + U.depth;
    constexpr uint8_t kind = U.kind;
    if constexpr (Skip) {
        return;
    } else if constexpr (kind == KIND_ENVELOPE) {
        EnvelopeUnit envelope = d.envelope;  // the rates come from the decoded unit
        envelope.sustain = Folded<U, 0>;
        envelope.gain = Folded<U, 1>;
        RunEnvelope(envelope, w, ws, sp);
    } else if constexpr (kind >= KIND_OSC_SILENT && kind <= KIND_OSC_NOISE) {
        constexpr uint8_t waveform = kind == KIND_OSC_SINE     ? OSC_SINE
                                     : kind == KIND_OSC_TRISAW ? OSC_TRISAW
                                     : kind == KIND_OSC_PULSE  ? OSC_PULSE
                                     : kind == KIND_OSC_NOISE  ? OSC_NOISE
                                                               : 0;
        OscillatorUnit o;
        o.transposeOffset = Folded<U, 0>;
        o.detuneOffset = Folded<U, 1>;
        o.phaseOffset = Folded<U, 2>;
        o.color = {Folded<U, 3>, Folded<U, 4>};
        o.oneMinusColor = {Folded<U, 5>, Folded<U, 6>};
        o.shape = {Folded<U, 7>, Folded<U, 8>};
        o.gain = Folded<U, 9>;
        o.freqScale = d.oscillator.freqScale;
        o.cachedPitch = d.oscillator.cachedPitch;
        o.cachedIncrement = d.oscillator.cachedIncrement;
        RunOscillator(o, (U.raw & OSC_LFO) | waveform, w, ws, sp);
        d.oscillator.cachedPitch = o.cachedPitch;
        d.oscillator.cachedIncrement = o.cachedIncrement;
    } else if constexpr (kind >= KIND_FILTER_MIX && kind < KIND_FILTER_MIX + 8) {
        RunFilter(FilterUnit{Folded<U, 0>, Folded<U, 1>}, FilterFlags(kind - KIND_FILTER_MIX), ws, sp);
    } else if constexpr (kind == KIND_DISTORTION) {
        RunDistortion(DistortionUnit{{Folded<U, 0>, Folded<U, 1>}}, sp);
    } else if constexpr (kind == KIND_DELAY) {
        RunDelayLines<U.firstLine, U.lineCount>(Folded<U, 0>, Folded<U, 1>, Folded<U, 2>, sp);
    } else if constexpr (kind == KIND_OPERATOR) {
        RunOperator(0, w, sp);  // stereo mul-pop
    } else if constexpr (kind > KIND_OPERATOR && kind <= KIND_OPER_LOAD_NOTE) {
        RunOperator(kind - KIND_OPERATOR, w, sp);
    } else if constexpr (kind == KIND_STORE) {
        RunStore(StoreUnit{Folded<U, 0>, StoreTargetOffset(U.storeIndex), U.storeIndex, U.storeAdd, U.storePop}, w, sp);
    } else if constexpr (kind == KIND_PAN) {
        RunPan(sp);
    } else if constexpr (kind == KIND_OUTPUT) {
        RunOutput(OutputUnit{Folded<U, 0>, Folded<U, 1>}, w, sp);
    } else if constexpr (kind == KIND_ACCUMULATE) {
        RunAccumulate(U.raw, sp);
    }
    // KIND_NOOP and KIND_OPER_POP: nothing to do.
}

// Program `P` of the song with shapes `Shapes`, run once on its instrument workspace.
template <const SongShapes& Shapes, uint32_t P>
[[gnu::flatten]] void RunShapedProgram() {
    double stack[SIGNAL_STACK_DEPTH + 2] = {};  // + 2: an accumulate at the top writes two above
    [&]<size_t... K>(std::index_sequence<K...>) {
        (RunShapedUnit<Shapes.programs[P].units[K], Shapes.programs[P].skip[K], P, K>(stack), ...);
    }(std::make_index_sequence<Shapes.programs[P].count>{});
}

constexpr bool RunsKind(const ProgramShapes& program, uint8_t kind) {
    for (uint32_t k = 0; k < program.count; ++k)
        if (program.units[k].kind == kind && !program.skip[k]) return true;
    return false;
}

// Whether programs A and B share no state, so that they may run interleaved:
// units touch their own workspace and delay lines only, except that noise
// oscillators advance the shared seed (drawn by at most one of the two, the
// order of draws stays) and accumulate units read the other instruments.
constexpr bool Independent(const ProgramShapes& a, const ProgramShapes& b) {
    return !(RunsKind(a, KIND_OSC_NOISE) && RunsKind(b, KIND_OSC_NOISE)) && !RunsKind(a, KIND_ACCUMULATE) &&
           !RunsKind(b, KIND_ACCUMULATE);
}

// Programs A and B (A < B), unit by unit in turn when they are independent,
// so the processor works on two chains of dependent arithmetic at once.
template <const SongShapes& Shapes, uint32_t A, uint32_t B>
[[gnu::always_inline]] inline void RunShapedPair() {
    if constexpr (!Independent(Shapes.programs[A], Shapes.programs[B])) {
        RunShapedProgram<Shapes, A>();
        RunShapedProgram<Shapes, B>();
    } else {
        double stackA[SIGNAL_STACK_DEPTH + 2] = {};
        double stackB[SIGNAL_STACK_DEPTH + 2] = {};
        [&]<size_t... K>(std::index_sequence<K...>) {
            (
                [&] {
                    constexpr const ProgramShapes& a = Shapes.programs[A];
                    constexpr const ProgramShapes& b = Shapes.programs[B];
                    if constexpr (K < a.count) RunShapedUnit<a.units[K], a.skip[K], A, K>(stackA);
                    if constexpr (K < b.count) RunShapedUnit<b.units[K], b.skip[K], B, K>(stackB);
                }(),
                ...);
        }(std::make_index_sequence<std::max(Shapes.programs[A].count, Shapes.programs[B].count)>{});
    }
}

// One song sample of every program, as SpecialisedSong::runSample; one
// function, so nothing is called between the programs. The instruments run
// in pairs (RunShapedPair), each pair after the one before.
template <const SongShapes& Shapes>
[[gnu::flatten]] void RunShapedSample(uint32_t sample) {
    static_assert(INSTRUMENT_COUNT % 2 == 0);
    [&]<size_t... I>(std::index_sequence<I...>) {
        ((RunShapedPair<Shapes, 2 * I, 2 * I + 1>(), FinishInstrumentSample(2 * I, sample),
          FinishInstrumentSample(2 * I + 1, sample)),
         ...);
    }(std::make_index_sequence<INSTRUMENT_COUNT / 2>{});
    RunShapedProgram<Shapes, GLOBAL_INSTRUMENT>();
}

template <const SongShapes& Shapes>
constexpr SpecialisedSong MakeSpecialisedSong() {
    return [&]<size_t... P>(std::index_sequence<P...>) {
        return SpecialisedSong{{SpecialisedProgram{Shapes.programs[P].units, Shapes.programs[P].count,
                                                   &RunShapedProgram<Shapes, P>}...},
                               &RunShapedSample<Shapes>};
    }(std::make_index_sequence<PROGRAM_COUNT>{});
}
