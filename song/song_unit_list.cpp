// song_unit_list.cpp - a song's programs split into units and joined again.
#include "song/song_unit_list.h"

// Both cursors run on from one program to the next, so the programs must be read in order. Only
// OP_END stops a program, hence the need for a validated song.
void ReadPrograms(const SongData& song, UnitList programs[PROGRAM_COUNT]) {
    const uint8_t* instruction = song.instructions;
    const uint8_t* params = song.params;
    for (uint32_t p = 0; p < PROGRAM_COUNT; ++p) {
        UnitList& program = programs[p];
        // Clears what an earlier read left in the caller's array.
        program = UnitList{};
        for (uint8_t opcode = *instruction++; opcode != OP_END; opcode = *instruction++) {
            ListedUnit unit;
            unit.opcode = opcode;
            for (uint32_t i = 0; i < OPCODE_FACTS[opcode].streamBytes; ++i) unit.bytes[i] = *params++;
            program.units.push_back(unit);
            program.kinds.push_back(KindOf(opcode, unit.bytes));
        }
        program.unitCount = static_cast<uint32_t>(program.units.size());
    }
}

void WritePrograms(const UnitList programs[PROGRAM_COUNT], std::vector<uint8_t>& instructions,
                   std::vector<uint8_t>& params) {
    // Takes only opcodes and bytes from `units`; `kinds` and `unitCount` are not consulted.
    for (uint32_t p = 0; p < PROGRAM_COUNT; ++p) {
        for (const ListedUnit& unit : programs[p].units) {
            instructions.push_back(unit.opcode);
            params.insert(params.end(), unit.bytes, unit.bytes + OPCODE_FACTS[unit.opcode].streamBytes);
        }
        instructions.push_back(OP_END);
    }
}

uint32_t StoreIndex(const ListedUnit& store) {
    // The low byte comes first: bytes 5 and 1 give 5 + 256 = 261 before the mask.
    return (store.bytes[1] | (store.bytes[2] << 8)) & STORE_INDEX_MASK;
}
