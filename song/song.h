// song.h - the song the demo plays, as constant tables for the synthesizer.
#pragma once

#include "synth/synth.h"

extern const SongData BuiltInSong;
