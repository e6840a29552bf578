// song_fast_path.h - the built-in song's programs, specialised at compile time
// (see synth/fast_path.h). Registered at static initialisation by song.cpp.
#pragma once

#include "synth/fast_path.h"

extern const SpecialisedSong BuiltInSongPrograms;
