// song_fast_path.cpp - the built-in song's programs as straight-line code.
//
// The programs are compiled from the constant instruction and parameter
// streams (song_programs.h); song.cpp registers them, so UseSong picks them for
// the built-in song and for any song whose decoded programs are the same,
// parameter values included (a song file saved from it, say).
#include "song/song_fast_path.h"

#include "song/song_tables.h"
#include "synth/specialised_program.h"

namespace {
constexpr SongShapes BuiltInShapes =
    ParseSongShapes(SongInstructions, SONG_INSTRUCTION_BYTES, SongParams, SONG_PARAM_BYTES);
}

constinit const SpecialisedSong BuiltInSongPrograms = MakeSpecialisedSong<BuiltInShapes>();
