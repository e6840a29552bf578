// song_unit_list.h - a song's programs as lists of units, the shape in which
// song text reads and writes them and stems silence instruments, and back to
// the two streams.
//
//     UnitList programs[PROGRAM_COUNT];
//     ReadPrograms(validSong, programs);          // the streams split unit by unit
//     WritePrograms(programs, instructions, params);
#pragma once

#include <cstdint>
#include <vector>

#include "synth/synth.h"
#include "synth/unit_kinds.h"

constexpr uint32_t GLOBAL_PROGRAM = INSTRUMENT_COUNT;

// One unit: its opcode and its stream bytes (a store's target word included).
struct ListedUnit {
    uint8_t opcode = OP_NOOP;
    uint8_t bytes[8] = {};
};

struct UnitList {
    std::vector<ListedUnit> units;
    std::vector<UnitKind> kinds;  // KindOf each unit, for the names of store targets' slots
    uint32_t unitCount = 0;
};

// Splits the streams of a song that ValidateSong has passed.
void ReadPrograms(const SongData& song, UnitList programs[PROGRAM_COUNT]);

// Appends the programs' opcodes (each program ended by its 0 byte) and their stream bytes.
void WritePrograms(const UnitList programs[PROGRAM_COUNT], std::vector<uint8_t>& instructions,
                   std::vector<uint8_t>& params);

// The word index a store unit's target word names.
uint32_t StoreIndex(const ListedUnit& store);
