// song.cpp - the record that hands the built-in song's tables to the synthesizer.
#include "song/song.h"

#include "song/song_fast_path.h"
#include "song/song_tables.h"

const SongData BuiltInSong = {
    SongPatternTable, SONG_PATTERN_COUNT,
    SongPatternLists,
    SongInstructions, SONG_INSTRUCTION_BYTES,
    SongParams, SONG_PARAM_BYTES,
    SongDelayTimes, SONG_DELAY_TIME_COUNT,
};

// The straight-line programs travel with the tables: whoever plays the
// built-in song gets them from UseSong. (BuiltInSongPrograms is constant-
// initialised, so this runs safely during static initialisation.) A program
// built for size leaves them out and plays the song on the unit machine, to
// the same bits.
#ifndef SONG_UNIT_MACHINE_ONLY
[[maybe_unused]] static const bool builtInProgramsRegistered =
    (RegisterSpecialisedSong(BuiltInSongPrograms), true);
#endif
