// validate.cpp - checks a song's tables before anything renders them.
//
// The render loop trusts its song completely, so everything it relies on is
// checked here: the shape of the instruction and parameter streams, the signal
// stack of every program (balance and peak depth, counting the places a unit
// works in while it runs), store targets, delay lines and pattern numbers.
#include <string>

#include "synth/synth_memory.h"
#include "synth/unit_kinds.h"

namespace {

std::string ProgramName(uint32_t program) {
    if (program == GLOBAL_INSTRUMENT) return "program 8 (global instrument)";
    return "program " + std::to_string(program) + " (instrument " + std::to_string(program) + ")";
}

std::string UnitName(uint32_t program, uint32_t place, uint8_t opcode) {
    std::string name = ProgramName(program) + ", unit " + std::to_string(place);
    if (opcode != OP_END && opcode < OPCODE_COUNT) name += std::string(" (") + OPCODE_FACTS[opcode].name + ")";
    return name;
}

// Checks the parameter bytes of one unit that the unit machine relies on.
std::string CheckUnitParams(uint8_t opcode, const uint8_t* params, const SongData& song, uint32_t* delayLines) {
    switch (opcode) {
        case OP_OSCILLATOR:
            if (params[4] >= 128)
                return "shape byte " + std::to_string(params[4]) +
                       " is 128 or more; waveshaping amounts must be below 1 (bytes 0 to 127)";
            break;
        case OP_DISTORTION:
            if (params[0] >= 128)
                return "drive byte " + std::to_string(params[0]) +
                       " is 128 or more; waveshaping amounts must be below 1 (bytes 0 to 127)";
            break;
        case OP_DELAY: {
            uint32_t timeIndex = params[3];
            uint32_t lineCount = params[4];
            if (lineCount == 0) return "lineCount is 0; a delay unit needs at least one line";
            if (timeIndex + lineCount > song.delayTimeCount)
                return "delay-time entries " + std::to_string(timeIndex) + " to " +
                       std::to_string(timeIndex + lineCount - 1) + " lie beyond the table's " +
                       std::to_string(song.delayTimeCount) + " entries";
            *delayLines += lineCount;
            if (*delayLines > DELAY_LINE_COUNT)
                return "brings the delay lines used per sample to " + std::to_string(*delayLines) +
                       ", more than " + std::to_string(DELAY_LINE_COUNT);
            break;
        }
        case OP_STORE: {
            uint32_t index = (params[1] | (params[2] << 8)) & STORE_INDEX_MASK;
            if (index >= STORE_TARGET_WORDS)
                return "target index " + std::to_string(index) + " lies beyond the instrument's words 0 to " +
                       std::to_string(STORE_TARGET_WORDS - 1);
            break;
        }
        case OP_ACCUMULATE:
            if (params[0] != PAIR_MAIN && params[0] != PAIR_AUX)
                return "pairSelect " + std::to_string(params[0]) + " is neither 0 (main pairs) nor 8 (aux pairs)";
            break;
        default:
            break;
    }
    return "";
}

// The first fault of a song, or "" when it is well formed.
std::string FirstFault(const SongData& song) {
    if (!song.instructions && song.instructionBytes > 0) return "song: the instruction stream is missing";
    if (!song.params && song.paramBytes > 0) return "song: the parameter stream is missing";
    if (!song.patternLists) return "song: the pattern lists are missing";
    if (!song.patternTable && song.patternCount > 0) return "song: the pattern table is missing";
    if (!song.delayTimes && song.delayTimeCount > 0) return "song: the delay-time table is missing";

    uint32_t at = 0;       // instruction stream position
    uint32_t paramAt = 0;  // parameter stream position
    uint32_t delayLines = 0;
    for (uint32_t program = 0; program < PROGRAM_COUNT; ++program) {
        uint32_t depth = 0;
        for (uint32_t place = 0;; ++place) {
            if (at >= song.instructionBytes)
                return ProgramName(program) + ": the instruction stream ends before the program's end byte " +
                       "(a song has exactly " + std::to_string(PROGRAM_COUNT) + " programs)";
            uint8_t opcode = song.instructions[at++];
            if (opcode == OP_END) break;
            if (place >= UNITS_PER_INSTRUMENT)
                return UnitName(program, place, opcode) + ": a program has at most " +
                       std::to_string(UNITS_PER_INSTRUMENT) + " units";
            if (opcode >= OPCODE_COUNT)
                return UnitName(program, place, opcode) + ": opcode " + std::to_string(opcode) +
                       " is not a unit (1 to " + std::to_string(OPCODE_COUNT - 1) + ")";
            if (program < INSTRUMENT_COUNT && place == 0 && opcode != OP_ENVELOPE)
                return UnitName(program, place, opcode) +
                       ": an instrument's unit 0 must be an envelope unit (its level is recorded)";

            uint32_t bytes = OPCODE_FACTS[opcode].streamBytes;
            if (paramAt + bytes > song.paramBytes)
                return UnitName(program, place, opcode) + ": the parameter stream ends inside this unit's " +
                       std::to_string(bytes) + " bytes";
            const uint8_t* params = song.params + paramAt;
            paramAt += bytes;

            std::string problem = CheckUnitParams(opcode, params, song, &delayLines);
            if (!problem.empty()) return UnitName(program, place, opcode) + ": " + problem;

            const StackUse use = KIND_FACTS[KindOf(opcode, params)].stack;
            if (depth < use.inputs)
                return UnitName(program, place, opcode) + ": needs " + std::to_string(use.inputs) +
                       " values on the signal stack but finds " + std::to_string(depth);
            if (depth + use.peakAbove > SIGNAL_STACK_DEPTH)
                return UnitName(program, place, opcode) + ": needs " + std::to_string(depth + use.peakAbove) +
                       " places on the signal stack, more than its " + std::to_string(SIGNAL_STACK_DEPTH);
            depth = static_cast<uint32_t>(static_cast<int32_t>(depth) + use.net);
            if (depth > SIGNAL_STACK_DEPTH)
                return UnitName(program, place, opcode) + ": leaves " + std::to_string(depth) +
                       " values on the signal stack, more than its " + std::to_string(SIGNAL_STACK_DEPTH);
        }
        if (depth != 0)
            return ProgramName(program) + ": ends with " + std::to_string(depth) +
                   " values on the signal stack; a program must leave it empty";
    }
    if (at != song.instructionBytes)
        return "instruction stream: " + std::to_string(song.instructionBytes - at) +
               " bytes follow the global program's end byte";
    if (paramAt != song.paramBytes)
        return "parameter stream: " + std::to_string(song.paramBytes - paramAt) +
               " bytes follow the global program's last unit";

    for (uint32_t instrument = 0; instrument < INSTRUMENT_COUNT; ++instrument) {
        for (uint32_t block = 0; block < PATTERN_LIST_LENGTH; ++block) {
            uint32_t pattern = song.patternLists[instrument * PATTERN_LIST_LENGTH + block];
            if (pattern >= song.patternCount)
                return "instrument " + std::to_string(instrument) + ", pattern list entry " + std::to_string(block) +
                       ": pattern " + std::to_string(pattern) + " is beyond the pattern table's " +
                       std::to_string(song.patternCount) + " patterns";
        }
    }
    return "";
}

}  // namespace

bool ValidateSong(const SongData& song, std::string* error) {
    std::string fault = FirstFault(song);
    if (fault.empty()) return true;
    if (error) *error = fault;
    return false;
}
