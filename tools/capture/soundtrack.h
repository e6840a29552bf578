// soundtrack.h - the song, rendered by the synthesizer on a thread of its own
// while frames are already being made from what it has finished.
#pragma once

#include <cstdint>
#include <string>

// Selects the built-in song and starts rendering it. Call once.
bool StartSoundtrack(std::string& error);

// Blocks until the first `samples` sample frames (and their envelope rows) are
// written; `samples` is capped at the song's length.
void WaitForSoundtrack(uint32_t samples);
