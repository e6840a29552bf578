// wav_file.h - 32-bit float WAV files.
//
// The header is the canonical RIFF/WAVE one for IEEE float samples: a "fmt "
// chunk of 18 bytes (format 3), a "fact" chunk with the frame count, then the
// "data" chunk. Samples are written little-endian, interleaved as given.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

constexpr uint32_t WAV_FLOAT_HEADER_BYTES = 58;

// The header bytes for `frames` frames of `channels` float samples at `rate` Hz.
std::vector<uint8_t> FloatWavHeader(uint32_t frames, uint32_t channels, uint32_t rate);

// Writes `count` 32-bit words (floats by their bits) little-endian; false when
// a write fails (errno says why).
bool WriteWordsLittleEndian(std::FILE* f, const float* words, size_t count);
