// decode.h - turns a song's programs into DecodedUnits, once.
//
// DecodeSong is a pure function of the instruction stream, the parameter
// stream and the delay-time table: it writes nothing but its result, and it
// runs at compile time as well as at run time. UseSong decodes the song it
// selects with it; the built-in song's straight-line programs are compiled
// from the same function's result (specialised_program.h).
//
//     constexpr DecodedSong decoded = DecodeSong(tables);   // tables: a valid SongData
#pragma once

#include <cstdint>

#include "synth/signal_math.h"
#include "synth/units.h"

// Decodes one unit of a valid song from its stream bytes. `song.delayLines`
// and `song.oscillators` count what the units before it took; the unit takes
// its lines (recording their lengths) and its pitch memo from there. Its
// inputs count as written by stores until MarkUnmodulatedInputs has looked at
// the whole program.
constexpr DecodedUnit DecodeUnit(uint8_t opcode, const uint8_t* bytes, uint8_t place, uint8_t depth,
                                 const uint16_t* delayTimes, DecodedSong& song) {
    DecodedUnit u;
    u.kind = KindOf(opcode, bytes);
    u.place = place;
    u.depth = depth;
    float p[PARAM_SCRATCH_SIZE] = {};  // ParamScratch, local to the unit
    const uint8_t* reader = bytes;
    const uint32_t count = OPCODE_FACTS[opcode].paramBytes;
    const uint32_t last = count > 0 ? TransformParams(reader, count, p) : 0;
    const double half = HALF;
    switch (opcode) {
        case OP_ENVELOPE:
            u.envelope = {
                .attackStep = EnvelopeRate(p[0]),
                .decayStep = EnvelopeRate(p[1]),
                .releaseStep = EnvelopeRate(p[3]),
                .sustain = p[2],
                .gain = p[4],
                .gainModulated = true,
                .stageStored = true,
            };
            break;
        case OP_OSCILLATOR:
            u.oscillator = {
                .transposeOffset = static_cast<double>(p[0]) - half,
                .detuneOffset = 2.0 * (static_cast<double>(p[1]) - half),
                .phaseOffset = p[2],
                .color = MakeDivisor(p[3]),
                .oneMinusColor = MakeDivisor(1.0 - static_cast<double>(p[3])),
                .shape = MakeShapeCurve(p[4]),
                .gain = p[5],
                .freqScale = (last & OSC_LFO) ? LFO_FREQ_SCALE : NOTE_FREQ_SCALE,
                .addNote = (last & OSC_LFO) == 0,
                .memo = static_cast<uint16_t>(song.oscillators++),
                .transposeModulated = true,
                .phaseStored = true,
            };
            break;
        case OP_FILTER: u.filter = {.frequency = p[0], .resonance = p[1], .frequencyModulated = true}; break;
        case OP_DISTORTION: u.distortion = {MakeShapeCurve(p[0])}; break;
        case OP_DELAY: {
            const uint32_t timeIndex = bytes[3];
            u.delay = {p[0], p[1], p[2], static_cast<uint16_t>(song.delayLines), static_cast<uint16_t>(last)};
            for (uint32_t i = 0; i < last; ++i) {
                const uint32_t length = delayTimes[timeIndex + i];
                song.delayLineLength[song.delayLines++] = length == 0 ? 1 : length;
            }
            break;
        }
        case OP_STORE: {
            const uint16_t target = static_cast<uint16_t>(bytes[1] | (bytes[2] << 8));
            u.store = {2.0 * (static_cast<double>(p[0]) - half), static_cast<uint16_t>(target & STORE_INDEX_MASK)};
            break;
        }
        case OP_OUTPUT: u.output = {p[0], p[1]}; break;
        default: break;  // the kind says all there is
    }
    return u;
}

// What the stores of a program leave alone. A modulation input that no store
// writes holds 0 for ever (memory starts at 0, and a note row clears it to 0),
// so its unit may take 0 without reading it; an envelope's stage and level and
// an oscillator's phase that only their own unit writes hold only what that
// unit gave them (RunEnvelope and RunOscillator rely on it). Marks these; the
// straight-line programs then fold the arithmetic around them away. The bits
// computed are the same.
constexpr void MarkUnmodulatedInputs(DecodedProgram& program) {
    bool stored[UNITS_PER_INSTRUMENT][SLOTS_PER_UNIT] = {};
    for (uint32_t k = 0; k < program.unitCount; ++k) {
        const DecodedUnit& u = program.units[k];
        if (IsStore(u.kind) && u.store.target < OUTPUT_SLOTS_FIRST)
            stored[u.store.target / SLOTS_PER_UNIT][u.store.target % SLOTS_PER_UNIT] = true;
    }
    for (uint32_t k = 0; k < program.unitCount; ++k) {
        DecodedUnit& u = program.units[k];
        const uint8_t opcode = KIND_FACTS[u.kind].opcode;
        if (opcode == OP_ENVELOPE) {
            u.envelope.gainModulated = stored[k][ENVELOPE_GAIN_MOD];
            u.envelope.stageStored = stored[k][ENVELOPE_STATE] || stored[k][ENVELOPE_LEVEL];
        }
        if (opcode == OP_OSCILLATOR) {
            u.oscillator.transposeModulated = stored[k][OSCILLATOR_TRANSPOSE_MOD];
            u.oscillator.phaseStored = stored[k][OSCILLATOR_PHASE];
        }
        if (opcode == OP_FILTER) u.filter.frequencyModulated = stored[k][FILTER_FREQUENCY_MOD];
    }
}

// Decodes the nine programs of a valid song (see ValidateSong).
constexpr DecodedSong DecodeSong(const SongData& song) {
    DecodedSong decoded;
    const uint8_t* instruction = song.instructions;
    const uint8_t* params = song.params;
    for (DecodedProgram& program : decoded.programs) {
        int32_t depth = 0;
        uint8_t place = 0;
        for (uint8_t opcode = *instruction++; opcode != OP_END; opcode = *instruction++) {
            DecodedUnit& u = program.units[place];
            u = DecodeUnit(opcode, params, place, static_cast<uint8_t>(depth), song.delayTimes, decoded);
            params += OPCODE_FACTS[opcode].streamBytes;
            depth += KIND_FACTS[u.kind].stack.net;
            ++place;
        }
        program.unitCount = place;
        program.units[place] = DecodedUnit{};  // KIND_END
        MarkUnmodulatedInputs(program);
    }
    return decoded;
}
