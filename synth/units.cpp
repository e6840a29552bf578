// units.cpp - decoding a unit's parameter bytes into its DecodedUnit.
#include <limits>

#include "synth/units.h"

// Turns a unit's opcode and parameter bytes into a DecodedUnit. DecodeUnit takes the net stack
// change from the raw bytes, lets TransformParams fill the scratch array in Synth, and then copies
// the results into the part of the unit that the opcode uses. The reader and the delay cursor
// belong to the caller and move on with the decoding, so units must be decoded in program order.
// Delay line lengths go to the global DelayLineLength, not into the unit.
uint32_t DelayLineLength[DELAY_LINE_COUNT];

static StackUse OperatorStackUse(uint8_t operation) {
    switch (operation) {
        case OPER_POP: return {1, -1, 0};
        case OPER_ADD_POP:
        case OPER_MUL_POP: return {2, -1, 0};
        case OPER_PUSH: return {1, +1, 1};
        case OPER_EXCHANGE:
        case OPER_ADD:
        case OPER_MUL: return {2, 0, 0};
        case OPER_LOAD_NOTE: return {0, +1, 1};
        default: return {4, -2, 0};  // stereo add-pop and stereo mul-pop
    }
}

StackUse UnitStackUse(uint8_t opcode, const uint8_t* params) {
    switch (opcode) {
        case OP_ENVELOPE: return {0, +1, 4};
        case OP_OSCILLATOR: return {0, +1, 4};
        case OP_FILTER: return {1, 0, 2};
        case OP_DISTORTION: return {1, 0, 3};
        case OP_DELAY: return {1, 0, 2};
        case OP_OPERATOR: return OperatorStackUse(params[0]);
        // The target's 16 bits follow one parameter byte, low byte first, so params[2] is its high
        // byte. Shifting STORE_POP down by 8 lines the flag up with that byte.
        case OP_STORE: return {1, (params[2] & (STORE_POP >> 8)) ? -1 : 0, 1};
        case OP_PAN: return {1, +1, 1};
        case OP_OUTPUT: return {2, -2, 3};
        case OP_ACCUMULATE: return {0, +2, 2};
        default: return {0, 0, 0};
    }
}

DecodedUnit DecodeUnit(uint8_t opcode, uint16_t place, uint8_t depth, const uint8_t*& reader, const SongData& song,
                       uint32_t* delayCursor) {
    DecodedUnit u{};
    u.opcode = opcode;
    u.depth = depth;
    // Must come before TransformParams moves the reader, because UnitStackUse looks at the unit's
    // first bytes.
    u.net = static_cast<int8_t>(UnitStackUse(opcode, reader).net);
    u.place = place;
    // An opcode above OP_LAST must not index the table. It counts as having no parameters and
    // returns as KIND_NOOP.
    uint32_t count = opcode <= OP_LAST ? UNIT_PARAM_BYTES[opcode] : 0;
    u.kind = opcode == OP_PAN ? KIND_PAN : KIND_NOOP;
    if (count == 0) return u;

    float* p = Synth.paramScratch;
    uint32_t last = TransformParams(reader, count, p);
    u.raw = static_cast<uint8_t>(last);
    const double half = SynthConstants.half;
    switch (opcode) {
        case OP_ENVELOPE:
            u.kind = KIND_ENVELOPE;
            u.envelope.rate[ENV_ATTACK] = EnvelopeRate(p[0]);
            u.envelope.rate[ENV_DECAY] = EnvelopeRate(p[1]);
            // The sustain parameter, p[2], is a level and not a rate, so this stage's rate is a
            // plain zero.
            u.envelope.rate[ENV_SUSTAIN] = 0.0;
            u.envelope.rate[ENV_RELEASE] = EnvelopeRate(p[3]);
            u.envelope.sustain = p[2];
            u.envelope.gain = p[4];
            break;
        case OP_OSCILLATOR:
            // The waveform bits are tested in the order 1, 2, 4, 8; the first set one counts.
            u.kind = (last & OSC_SINE)     ? KIND_OSC_SINE
                     : (last & OSC_TRISAW) ? KIND_OSC_TRISAW
                     : (last & OSC_PULSE)  ? KIND_OSC_PULSE
                     : (last & OSC_NOISE)  ? KIND_OSC_NOISE
                                           : KIND_OSC_SILENT;
            u.oscillator.transposeOffset = static_cast<double>(p[0]) - half;
            u.oscillator.detuneOffset = 2.0 * (static_cast<double>(p[1]) - half);
            u.oscillator.phaseOffset = p[2];
            u.oscillator.color = MakeDivisor(p[3]);
            u.oscillator.oneMinusColor = MakeDivisor(1.0 - static_cast<double>(p[3]));
            u.oscillator.shape = MakeShapeCurve(p[4]);
            u.oscillator.gain = p[5];
            u.oscillator.freqScale = (last & OSC_LFO) ? SynthConstants.lfoFreqScale : SynthConstants.noteFreqScale;
            // NaN equals no pitch, not even itself, so an equality test against it fails and the
            // 0.0 below is not taken for a computed increment.
            u.oscillator.cachedPitch = std::numeric_limits<double>::quiet_NaN();
            u.oscillator.cachedIncrement = 0.0;
            break;
        case OP_FILTER:
            u.kind = static_cast<uint8_t>(KIND_FILTER_MIX + FilterMix(static_cast<uint8_t>(last)));
            u.filter.frequency = p[0];
            u.filter.resonance = p[1];
            break;
        case OP_DISTORTION:
            u.kind = KIND_DISTORTION;
            u.distortion.drive = MakeShapeCurve(p[0]);
            break;
        case OP_DELAY: {
            u.kind = KIND_DELAY;
            // The reader now stands just past the parameters: reader[-1] is the line count,
            // already in `last`, and reader[-2] the untransformed index into the song's delay
            // times.
            uint32_t timeIndex = reader[-2];
            u.delay.pregain = p[0];
            u.delay.dry = p[1];
            u.delay.feedback = p[2];
            u.delay.firstLine = *delayCursor;
            u.delay.lineCount = last;
            for (uint32_t i = 0; i < last; ++i) {
                uint32_t length = song.delayTimes[timeIndex + i];
                DelayLineLength[*delayCursor + i] = length == 0 ? 1 : length;
            }
            *delayCursor += last;
            break;
        }
        case OP_STORE: {
            u.kind = KIND_STORE;
            uint16_t target = static_cast<uint16_t>(reader[0] | (reader[1] << 8));
            reader += STORE_TARGET_BYTES;
            u.store.factor = 2.0 * (static_cast<double>(p[0]) - half);
            u.store.index = target & STORE_INDEX_MASK;
            InstrumentWorkspace& any = Synth.instruments[0];
            // The byte offset is measured in instrument 0 but holds for any InstrumentWorkspace,
            // as they share one layout.
            u.store.targetOffset = static_cast<uint32_t>(reinterpret_cast<char*>(&StoreTarget(any, u.store.index)) -
                                                         reinterpret_cast<char*>(&any));
            u.store.add = (target & STORE_ADD) != 0;
            u.store.pop = (target & STORE_POP) != 0;
            break;
        }
        case OP_OUTPUT:
            u.kind = KIND_OUTPUT;
            u.output.mainGain = p[0];
            u.output.auxGain = p[1];
            break;
        case OP_OPERATOR:
            // Operations 1 to OPER_LOAD_NOTE keep their number as an offset from KIND_OPERATOR;
            // others fall back to KIND_OPERATOR itself. The assertion below stops the build if the
            // two numberings drift apart at their end.
            u.kind = static_cast<uint8_t>(KIND_OPERATOR + (last >= 1 && last <= OPER_LOAD_NOTE ? last : 0u));
            static_assert(KIND_OPER_LOAD_NOTE - KIND_OPERATOR == OPER_LOAD_NOTE);
            break;
        case OP_ACCUMULATE:
            u.kind = KIND_ACCUMULATE;
            break;
        default:
            break;
    }
    return u;
}
