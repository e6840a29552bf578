// unit_kinds.h - every unit the synthesizer knows, listed once.
//
// Two lists describe the units. SYNTH_OPCODES is the song format: the opcode
// byte of each unit, its name and how many parameter bytes it takes.
// SYNTH_UNIT_KINDS refines an opcode by the variant its parameter bytes select
// (the waveform, the filter mix, the operation, ...), so that each kind runs
// straight-line code; each kind also states how it uses the signal stack.
// From these lists come the Opcode and UnitKind enumerations, the unit
// machine's dispatch table (render.cpp), the validator's names and byte counts,
// every stack check and the words of the song's text form (song/song_text.h).
// Adding a kind means a line here and its case in RunUnit (units.h); KindOf
// picks it from the bytes by its variant.
//
//     UnitKind kind = KindOf(OP_OPERATOR, params);    // KIND_EXCHANGE for operation 5
//     StackUse use = KIND_STACK_USE[kind];            // needs 2 values, net 0
#pragma once

#include <cstdint>

// X(name, opcode, parameter bytes, bytes in the stream, text, parameter names,
// slot names). The parameter bytes are what TransformParams scales; a store's
// 16-bit target word follows its one byte in the stream. The names (one word
// for each parameter byte, in stream order; one for each workspace slot the
// unit reads or writes, "-" for one it leaves alone) are those of the song's
// text form (song/song_text.h).
#define SYNTH_OPCODES(X)                                                                                      \
    X(END, 0, 0, 0, "end", "", "")                                                                           \
    X(ENVELOPE, 1, 5, 5, "envelope", "attack decay sustain release gain", "state level gainMod")              \
    X(OSCILLATOR, 2, 7, 7, "oscillator", "transpose detune phaseOffset color shape gain flags",               \
      "phase transposeMod")                                                                                  \
    X(FILTER, 3, 3, 3, "filter", "frequency resonance flags", "low high band - frequencyMod")                 \
    X(DISTORTION, 4, 1, 1, "distortion", "drive", "")                                                        \
    X(DELAY, 5, 5, 5, "delay", "pregain dry feedback timeIndex lineCount", "")                                \
    X(OPERATOR, 6, 1, 1, "operator", "operation", "")                                                        \
    X(STORE, 7, 1, 3, "store", "amount", "")                                                                 \
    X(PAN, 8, 0, 0, "pan", "", "")                                                                           \
    X(OUTPUT, 9, 2, 2, "output", "mainGain auxGain", "")                                                     \
    X(ACCUMULATE, 10, 1, 1, "accumulate", "pairSelect", "")                                                  \
    X(NOOP, 11, 0, 0, "no-op", "", "")

// X(name, opcode, variant, inputs, net, peak): the variant is what VariantOf
// reads from the parameter bytes; the stack facts are the values the unit
// needs below it, its net change of the depth, and the most places it
// occupies above the depth it finds (working values and results included).
#define SYNTH_UNIT_KINDS(X)                                                                          \
    X(ENVELOPE, ENVELOPE, 0, 0, +1, 4)                                                               \
    X(OSC_SILENT, OSCILLATOR, 0, 0, +1, 4) /* no waveform bit */                                     \
    X(OSC_SINE, OSCILLATOR, 1, 0, +1, 4)                                                             \
    X(OSC_TRISAW, OSCILLATOR, 2, 0, +1, 4)                                                           \
    X(OSC_PULSE, OSCILLATOR, 4, 0, +1, 4)                                                            \
    X(OSC_NOISE, OSCILLATOR, 8, 0, +1, 4)                                                            \
    X(FILTER_OFF, FILTER, 0, 1, 0, 2) /* the variant is the FilterMix of the flags */                \
    X(FILTER_LOW, FILTER, 1, 1, 0, 2)                                                                \
    X(FILTER_HIGH, FILTER, 2, 1, 0, 2)                                                               \
    X(FILTER_NOTCH, FILTER, 3, 1, 0, 2)                                                              \
    X(FILTER_PEAK, FILTER, 4, 1, 0, 2)                                                               \
    X(FILTER_LOW_PEAK, FILTER, 5, 1, 0, 2)                                                           \
    X(FILTER_HIGH_PEAK, FILTER, 6, 1, 0, 2)                                                          \
    X(FILTER_NOTCH_PEAK, FILTER, 7, 1, 0, 2)                                                         \
    X(DISTORTION, DISTORTION, 0, 1, 0, 3)                                                            \
    X(DELAY, DELAY, 0, 1, 0, 2)                                                                      \
    X(STEREO_MUL_POP, OPERATOR, 0, 4, -2, 0) /* operation 0 and 10 to 255 */                         \
    X(POP, OPERATOR, 1, 1, -1, 0)                                                                    \
    X(ADD_POP, OPERATOR, 2, 2, -1, 0)                                                                \
    X(MUL_POP, OPERATOR, 3, 2, -1, 0)                                                                \
    X(PUSH, OPERATOR, 4, 1, +1, 1)                                                                   \
    X(EXCHANGE, OPERATOR, 5, 2, 0, 0)                                                                \
    X(ADD, OPERATOR, 6, 2, 0, 0)                                                                     \
    X(MUL, OPERATOR, 7, 2, 0, 0)                                                                     \
    X(STEREO_ADD_POP, OPERATOR, 8, 4, -2, 0)                                                         \
    X(LOAD_NOTE, OPERATOR, 9, 0, +1, 1)                                                              \
    X(STORE, STORE, 0, 1, 0, 1) /* the variant is the target word's add and pop bits */             \
    X(STORE_ADD, STORE, 1, 1, 0, 1)                                                                  \
    X(STORE_POP, STORE, 2, 1, -1, 1)                                                                 \
    X(STORE_ADD_POP, STORE, 3, 1, -1, 1)                                                             \
    X(PAN, PAN, 0, 1, +1, 1)                                                                         \
    X(OUTPUT, OUTPUT, 0, 2, -2, 3)                                                                   \
    X(ACCUMULATE_MAIN, ACCUMULATE, 0, 0, +2, 2) /* pairSelect 0 */                                   \
    X(ACCUMULATE_AUX, ACCUMULATE, 8, 0, +2, 2)  /* pairSelect 8 */                                   \
    X(NOOP, NOOP, 0, 0, 0, 0)                                                                        \
    X(END, END, 0, 0, 0, 0) /* after a program's last unit */

enum Opcode : uint8_t {
#define SYNTH_OPCODE_ENUM(name, value, paramBytes, streamBytes, text, params, slots) OP_##name = value,
    SYNTH_OPCODES(SYNTH_OPCODE_ENUM)
#undef SYNTH_OPCODE_ENUM
};

constexpr uint8_t OPCODE_COUNT = 0
#define SYNTH_OPCODE_COUNT(name, value, paramBytes, streamBytes, text, params, slots) +1
    SYNTH_OPCODES(SYNTH_OPCODE_COUNT)
#undef SYNTH_OPCODE_COUNT
    ;

struct OpcodeFacts {
    uint8_t paramBytes;   // scaled by TransformParams
    uint8_t streamBytes;  // taken from the parameter stream in all
    const char* name;
};

constexpr OpcodeFacts OPCODE_FACTS[OPCODE_COUNT] = {
#define SYNTH_OPCODE_FACTS(name, value, paramBytes, streamBytes, text, params, slots) {paramBytes, streamBytes, text},
    SYNTH_OPCODES(SYNTH_OPCODE_FACTS)
#undef SYNTH_OPCODE_FACTS
};

// The names of an opcode's parameter bytes and slots, apart from the facts
// that the synthesizer reads as it runs, so that a program that never writes
// song text carries none of them.
struct OpcodeNames {
    const char* params;  // space-separated, one for each parameter byte
    const char* slots;   // space-separated from slot 0, "-" for a slot without a name
};

constexpr OpcodeNames OPCODE_NAMES[OPCODE_COUNT] = {
#define SYNTH_OPCODE_NAMES(name, value, paramBytes, streamBytes, text, params, slots) {params, slots},
    SYNTH_OPCODES(SYNTH_OPCODE_NAMES)
#undef SYNTH_OPCODE_NAMES
};

enum UnitKind : uint8_t {
#define SYNTH_KIND_ENUM(name, opcode, variant, inputs, net, peak) KIND_##name,
    SYNTH_UNIT_KINDS(SYNTH_KIND_ENUM)
#undef SYNTH_KIND_ENUM
        KIND_COUNT,
};

// How a unit uses the signal stack (see SYNTH_UNIT_KINDS).
struct StackUse {
    uint8_t inputs;
    int8_t net;
    uint8_t peakAbove;
};

struct KindFacts {
    uint8_t opcode;
    uint8_t variant;
    StackUse stack;
};

constexpr KindFacts KIND_FACTS[KIND_COUNT] = {
#define SYNTH_KIND_FACTS(name, opcode, variant, inputs, net, peak) {OP_##opcode, variant, {inputs, net, peak}},
    SYNTH_UNIT_KINDS(SYNTH_KIND_FACTS)
#undef SYNTH_KIND_FACTS
};

// Each kind's row name (OSC_SINE), which the song's text writes as osc-sine.
constexpr const char* KIND_NAMES[KIND_COUNT] = {
#define SYNTH_KIND_NAME(name, opcode, variant, inputs, net, peak) #name,
    SYNTH_UNIT_KINDS(SYNTH_KIND_NAME)
#undef SYNTH_KIND_NAME
};

// Opcode bits and words that select a variant.
enum OscillatorFlag : uint8_t { OSC_SINE = 1, OSC_TRISAW = 2, OSC_PULSE = 4, OSC_NOISE = 8, OSC_LFO = 16 };

// X(opcode, bit, text): a bit of the byte that selects a unit's variant which
// is not part of the variant, named as a word of its own in the song's text.
#define SYNTH_UNIT_FLAGS(X) X(OSCILLATOR, OSC_LFO, "lfo")

struct UnitFlag {
    uint8_t opcode;
    uint8_t bit;
    const char* name;
};

constexpr UnitFlag UNIT_FLAGS[] = {
#define SYNTH_UNIT_FLAG(opcode, bit, text) {OP_##opcode, bit, text},
    SYNTH_UNIT_FLAGS(SYNTH_UNIT_FLAG)
#undef SYNTH_UNIT_FLAG
};
enum FilterFlag : uint8_t { FILTER_LOWPASS = 1, FILTER_HIGHPASS = 2, FILTER_PEAK = 8 };
constexpr uint16_t STORE_INDEX_MASK = 0x3FFF;
constexpr uint16_t STORE_ADD = 0x4000;
constexpr uint16_t STORE_POP = 0x8000;
constexpr uint8_t PAIR_MAIN = 0;
constexpr uint8_t PAIR_AUX = 8;

// Filter flags folded into 0..7: bit 0 LOWPASS, bit 1 HIGHPASS, bit 2 PEAK.
constexpr uint8_t FilterMix(uint8_t flags) {
    return static_cast<uint8_t>((flags & (FILTER_LOWPASS | FILTER_HIGHPASS)) | ((flags & FILTER_PEAK) ? 4 : 0));
}

// The variant that the stream bytes of a unit (`params`, the store's target
// word included) select. Only the first set waveform bit of an oscillator
// counts; operations other than 1 to 9 are stereo mul-pop. An accumulate's
// pairSelect is returned as it is: only 0 and 8 name a kind.
constexpr uint8_t VariantOf(uint8_t opcode, const uint8_t* params) {
    switch (opcode) {
        case OP_OSCILLATOR: {
            uint8_t flags = params[6];
            for (uint8_t bit : {OSC_SINE, OSC_TRISAW, OSC_PULSE, OSC_NOISE})
                if (flags & bit) return bit;
            return 0;
        }
        case OP_FILTER: return FilterMix(params[2]);
        case OP_OPERATOR: return params[0] >= 1 && params[0] <= 9 ? params[0] : 0;
        case OP_STORE: return static_cast<uint8_t>(params[2] >> 6);  // bits 14 and 15 of the word
        case OP_ACCUMULATE: return params[0];
        default: return 0;
    }
}

// The kind of a unit from its opcode and stream bytes; KIND_COUNT when the
// bytes name no kind (an opcode above 11, a pairSelect other than 0 or 8).
constexpr UnitKind KindOf(uint8_t opcode, const uint8_t* params) {
    if (opcode >= OPCODE_COUNT) return KIND_COUNT;
    const uint8_t variant = VariantOf(opcode, params);
    for (uint8_t k = 0; k < KIND_COUNT; ++k)
        if (KIND_FACTS[k].opcode == opcode && KIND_FACTS[k].variant == variant) return static_cast<UnitKind>(k);
    return KIND_COUNT;
}

constexpr bool IsOscillator(uint8_t kind) { return KIND_FACTS[kind].opcode == OP_OSCILLATOR; }
constexpr bool IsFilter(uint8_t kind) { return KIND_FACTS[kind].opcode == OP_FILTER; }
constexpr bool IsStore(uint8_t kind) { return KIND_FACTS[kind].opcode == OP_STORE; }
