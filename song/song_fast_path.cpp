// song_fast_path.cpp - the built-in song's programs as straight-line code.
//
// The programs are compiled from the constant instruction and parameter
// streams and delay-time table (song_programs.h), decoded at compile time;
// song.cpp registers them, so UseSong picks them for the built-in song and for
// any song with the same program tables (a song file saved from it, say).
#include "song/song_fast_path.h"

#include "song/song_tables.h"
#include "synth/specialised_program.h"

namespace {
constexpr SongData BUILT_IN_PROGRAM_TABLES = {
    nullptr,          0,
    nullptr,          SongInstructions,
    SONG_INSTRUCTION_BYTES, SongParams,
    SONG_PARAM_BYTES, SongDelayTimes,
    SONG_DELAY_TIME_COUNT,
};
constexpr DecodedSong BUILT_IN_DECODED = DecodeSong(BUILT_IN_PROGRAM_TABLES);
}  // namespace

constinit const SpecialisedSong BuiltInSongPrograms = MakeSpecialisedSong<BUILT_IN_DECODED, BUILT_IN_PROGRAM_TABLES>();
