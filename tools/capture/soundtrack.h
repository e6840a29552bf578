// soundtrack.h - the song, rendered by the synthesizer on a thread of its own
// while frames are already being made from what it has finished.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "synth/synth.h"

// Selects `song` and starts rendering its first `samples` sample
// frames (capped at the song's length): as far as the capture needs, so a
// short stretch does not share the cores with the rest of the song. Call once.
bool StartSoundtrack(const SongData& song, uint32_t samples, std::string& error);

// The sample frames (and their envelope rows) written so far.
uint32_t SoundtrackSamplesReady();

// Blocks until the first `samples` sample frames and their envelope rows are
// written (`samples` is capped at what StartSoundtrack asked for). Returns
// false, without waiting further, as soon as `stopRequested` says so.
bool WaitForSoundtrack(uint32_t samples, const std::function<bool()>& stopRequested);
