// song_stems.h - one instrument of a song on its own: the song it plays in a stem.
//
// A stem is the song with every other instrument silent. Their units still
// run, so that the noise generator, which all noise oscillators draw from in
// turn, gives the soloed instrument the very values it gets in the mix; only
// what they send is 0: their output units' gains are 0, and a store into their
// output slots writes 0. The global instrument runs as it is, so the soloed
// instrument's aux sends still go through its effects. Where the global
// program is linear (sums, delays and gains, as in the built-in song), the
// eight stems add up to the mix, but for the rounding of the global
// instrument's float memory and the final clamp.
//
//     SongFile solo = StemSong(song, 3);   // instrument 3 alone
#pragma once

#include <cstdint>

#include "song/song_file.h"

// `song` (valid) with every instrument but `instrument` (0 to 7) silent.
SongFile StemSong(const SongData& song, uint32_t instrument);
