// song.cpp - the record that hands the built-in song's tables to the synthesizer.
#include "song/song.h"

#include "song/song_tables.h"

const SongData BuiltInSong = {
    SongPatternTable, SONG_PATTERN_COUNT,
    SongPatternLists,
    SongInstructions, SONG_INSTRUCTION_BYTES,
    SongParams, SONG_PARAM_BYTES,
    SongDelayTimes, SONG_DELAY_TIME_COUNT,
};
