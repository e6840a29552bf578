// song_stems.cpp - a song with all instruments but one silent.
#include "song/song_stems.h"

#include "song/song_unit_list.h"
#include "synth/synth_memory.h"

namespace {

// Silences a song's other instruments by editing their parameter bytes: StemSong unpacks the
// programs into unit lists, overwrites the bytes and packs them again. No unit is added or
// removed, so the instruction stream keeps its shape.
constexpr uint8_t AMOUNT_OF_NOTHING = 64;  // a store's factor 2 (64/128 - 0.5) = 0

}  // namespace

SongFile StemSong(const SongData& song, uint32_t instrument) {
    UnitList programs[PROGRAM_COUNT];
    ReadPrograms(song, programs);
    for (uint32_t p = 0; p < INSTRUMENT_COUNT; ++p) {
        if (p == instrument) continue;
        for (ListedUnit& unit : programs[p].units) {
            if (unit.opcode == OP_OUTPUT) unit.bytes[0] = unit.bytes[1] = 0;  // mainGain, auxGain
            // Only the amount byte changes, so the store still runs and keeps its target; stores
            // into lower slots keep their amounts.
            if (unit.opcode == OP_STORE && StoreIndex(unit) >= OUTPUT_SLOTS_FIRST) unit.bytes[0] = AMOUNT_OF_NOTHING;
        }
    }
    SongFile stem;
    stem.patternTable.assign(song.patternTable, song.patternTable + size_t{song.patternCount} * PATTERN_ROWS);
    stem.patternLists.assign(song.patternLists, song.patternLists + INSTRUMENT_COUNT * PATTERN_LIST_LENGTH);
    WritePrograms(programs, stem.instructions, stem.params);
    stem.delayTimes.assign(song.delayTimes, song.delayTimes + song.delayTimeCount);
    // The pointers are taken once the vectors are filled, since a later growth could move their
    // storage.
    stem.song = {stem.patternTable.data(), song.patternCount, stem.patternLists.data(),
                 stem.instructions.data(), static_cast<uint32_t>(stem.instructions.size()),
                 stem.params.data(), static_cast<uint32_t>(stem.params.size()),
                 stem.delayTimes.data(), song.delayTimeCount};
    return stem;
}
