// validate.cpp - ValidateSong, the run-time face of song_check.h.
#include "synth/song_check.h"

bool ValidateSong(const SongData& song, SongFault& fault) {
    SongFault found{};
    if (!song_check::FindFirstFault(song, found)) return true;
    fault = found;
    return false;
}
