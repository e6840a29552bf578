// song_check.h - checks a song's tables before anything renders them.
//
// The render loop trusts its song completely, so everything it relies on is
// checked here: the shape of the instruction and parameter streams, the signal
// stack of every program (balance and peak depth, counting the places a unit
// works in while it runs), store targets, delay lines and pattern numbers.
// The fault is written into a fixed buffer, so that the check needs no
// allocation and no string library (the small Windows program links none).
// The check is a constant expression: the built-in song is checked as it is
// compiled (song/song_patterns.cpp), so a program that plays only it need not
// carry the check.
//
//     static_assert(SongIsWellFormed(song));       // at build time
//     ValidateSong(song, fault)                     // at run time (synth.h)
#pragma once

#include "synth/synth_memory.h"
#include "synth/unit_kinds.h"

namespace song_check {

// The words of a fault, appended in order; text that does not fit is cut.
struct FaultWriter {
    SongFault& fault;
    size_t length = 0;
};

constexpr void Append(FaultWriter& out, const char* text) {
    while (*text != '\0' && out.length + 1 < sizeof out.fault.text) out.fault.text[out.length++] = *text++;
    out.fault.text[out.length] = '\0';
}

constexpr void Append(FaultWriter& out, uint32_t number) {
    char digits[10] = {};
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    char text[11] = {};
    for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
    text[count] = '\0';
    Append(out, text);
}

struct ProgramName {
    uint32_t program;
};

constexpr void Append(FaultWriter& out, ProgramName name) {
    out.fault.program = name.program;
    if (name.program == GLOBAL_INSTRUMENT) return Append(out, "program 8 (global instrument)");
    Append(out, "program ");
    Append(out, name.program);
    Append(out, " (instrument ");
    Append(out, name.program);
    Append(out, ")");
}

struct UnitName {
    uint32_t program;
    uint32_t place;
    uint8_t opcode;
};

constexpr void Append(FaultWriter& out, UnitName name) {
    Append(out, ProgramName{name.program});
    out.fault.unit = name.place;
    Append(out, ", unit ");
    Append(out, name.place);
    if (name.opcode != OP_END && name.opcode < OPCODE_COUNT) {
        Append(out, " (");
        Append(out, OPCODE_FACTS[name.opcode].name);
        Append(out, ")");
    }
}

struct ListEntryName {
    uint32_t instrument;
    uint32_t block;
};

constexpr void Append(FaultWriter& out, ListEntryName name) {
    out.fault.program = name.instrument;
    out.fault.listEntry = name.block;
    Append(out, "instrument ");
    Append(out, name.instrument);
    Append(out, ", pattern list entry ");
    Append(out, name.block);
}

// An empty fault that names no place yet (one function for every Fault below).
constexpr FaultWriter StartFault(SongFault& fault) {
    fault.program = fault.unit = fault.listEntry = SONG_FAULT_NOWHERE;
    FaultWriter out{fault};
    Append(out, "");
    return out;
}

// Writes the fault, word after word, over what `fault` held. Returns true, for
// `return Fault(...)` where a check has found one.
template <class... Words>
constexpr bool Fault(SongFault& fault, const Words&... words) {
    FaultWriter out = StartFault(fault);
    (Append(out, words), ...);
    return true;
}

// Checks the parameter bytes of one unit that the unit machine relies on.
// True, with `fault` written after the unit's name, when they are wrong.
constexpr bool FindUnitParamsFault(UnitName unit, const uint8_t* params, const SongData& song, uint32_t* delayLines,
                         SongFault& fault) {
    switch (unit.opcode) {
        case OP_OSCILLATOR:
            if (params[4] >= 128)
                return Fault(fault, unit, ": shape byte ", params[4],
                             " is 128 or more; waveshaping amounts must be below 1 (bytes 0 to 127)");
            break;
        case OP_DISTORTION:
            if (params[0] >= 128)
                return Fault(fault, unit, ": drive byte ", params[0],
                             " is 128 or more; waveshaping amounts must be below 1 (bytes 0 to 127)");
            break;
        case OP_DELAY: {
            uint32_t timeIndex = params[3];
            uint32_t lineCount = params[4];
            if (lineCount == 0) return Fault(fault, unit, ": lineCount is 0; a delay unit needs at least one line");
            if (timeIndex + lineCount > song.delayTimeCount)
                return Fault(fault, unit, ": delay-time entries ", timeIndex, " to ", timeIndex + lineCount - 1,
                             " lie beyond the table's ", song.delayTimeCount, " entries");
            *delayLines += lineCount;
            if (*delayLines > DELAY_LINE_COUNT)
                return Fault(fault, unit, ": brings the delay lines used per sample to ", *delayLines, ", more than ",
                             DELAY_LINE_COUNT);
            break;
        }
        case OP_STORE: {
            uint32_t index = (params[1] | (params[2] << 8)) & STORE_INDEX_MASK;
            if (index >= STORE_TARGET_WORDS)
                return Fault(fault, unit, ": target index ", index, " lies beyond the instrument's words 0 to ",
                             STORE_TARGET_WORDS - 1);
            break;
        }
        case OP_ACCUMULATE:
            if (params[0] != PAIR_MAIN && params[0] != PAIR_AUX)
                return Fault(fault, unit, ": pairSelect ", params[0], " is neither 0 (main pairs) nor 8 (aux pairs)");
            break;
        default:
            break;
    }
    return false;
}

// True, with the song's first fault in `fault`, when it is not well formed.
constexpr bool FindFirstFault(const SongData& song, SongFault& fault) {
    if (!song.instructions && song.instructionBytes > 0) return Fault(fault, "song: the instruction stream is missing");
    if (!song.params && song.paramBytes > 0) return Fault(fault, "song: the parameter stream is missing");
    if (!song.patternLists) return Fault(fault, "song: the pattern lists are missing");
    if (!song.patternTable && song.patternCount > 0) return Fault(fault, "song: the pattern table is missing");
    if (!song.delayTimes && song.delayTimeCount > 0) return Fault(fault, "song: the delay-time table is missing");

    uint32_t at = 0;       // instruction stream position
    uint32_t paramAt = 0;  // parameter stream position
    uint32_t delayLines = 0;
    for (uint32_t program = 0; program < PROGRAM_COUNT; ++program) {
        uint32_t depth = 0;
        for (uint32_t place = 0;; ++place) {
            if (at >= song.instructionBytes)
                return Fault(fault, ProgramName{program},
                             ": the instruction stream ends before the program's end byte (a song has exactly ",
                             PROGRAM_COUNT, " programs)");
            uint8_t opcode = song.instructions[at++];
            if (opcode == OP_END) break;
            const UnitName unit = {program, place, opcode};
            if (place >= UNITS_PER_INSTRUMENT)
                return Fault(fault, unit, ": a program has at most ", UNITS_PER_INSTRUMENT, " units");
            if (opcode >= OPCODE_COUNT)
                return Fault(fault, unit, ": opcode ", opcode, " is not a unit (1 to ", OPCODE_COUNT - 1, ")");
            if (program < INSTRUMENT_COUNT && place == 0 && opcode != OP_ENVELOPE)
                return Fault(fault, unit, ": an instrument's unit 0 must be an envelope unit (its level is recorded)");

            uint32_t bytes = OPCODE_FACTS[opcode].streamBytes;
            if (paramAt + bytes > song.paramBytes)
                return Fault(fault, unit, ": the parameter stream ends inside this unit's ", bytes, " bytes");
            const uint8_t* params = song.params + paramAt;
            paramAt += bytes;

            if (FindUnitParamsFault(unit, params, song, &delayLines, fault)) return true;

            const StackUse use = KIND_FACTS[KindOf(opcode, params)].stack;
            if (depth < use.inputs)
                return Fault(fault, unit, ": needs ", use.inputs, " values on the signal stack but finds ", depth);
            if (depth + use.peakAbove > SIGNAL_STACK_DEPTH)
                return Fault(fault, unit, ": needs ", depth + use.peakAbove, " places on the signal stack, more than its ",
                             SIGNAL_STACK_DEPTH);
            depth = static_cast<uint32_t>(static_cast<int32_t>(depth) + use.net);
            if (depth > SIGNAL_STACK_DEPTH)
                return Fault(fault, unit, ": leaves ", depth, " values on the signal stack, more than its ",
                             SIGNAL_STACK_DEPTH);
        }
        if (depth != 0)
            return Fault(fault, ProgramName{program}, ": ends with ", depth,
                         " values on the signal stack; a program must leave it empty");
    }
    if (at != song.instructionBytes)
        return Fault(fault, "instruction stream: ", song.instructionBytes - at,
                     " bytes follow the global program's end byte");
    if (paramAt != song.paramBytes)
        return Fault(fault, "parameter stream: ", song.paramBytes - paramAt,
                     " bytes follow the global program's last unit");

    for (uint32_t instrument = 0; instrument < INSTRUMENT_COUNT; ++instrument) {
        for (uint32_t block = 0; block < PATTERN_LIST_LENGTH; ++block) {
            uint32_t pattern = song.patternLists[instrument * PATTERN_LIST_LENGTH + block];
            if (pattern >= song.patternCount)
                return Fault(fault, ListEntryName{instrument, block}, ": pattern ", pattern,
                             " is beyond the pattern table's ", song.patternCount, " patterns");
        }
    }
    return false;
}

}  // namespace song_check


// True when `song` has no fault: what ValidateSong accepts.
constexpr bool SongIsWellFormed(const SongData& song) {
    SongFault fault{};
    return !song_check::FindFirstFault(song, fault);
}
