// wav_file.h - 32-bit float WAV files.
//
// The header is the canonical RIFF/WAVE one for IEEE float samples: a "fmt "
// chunk of 18 bytes (format 3), a "fact" chunk with the frame count, then the
// "data" chunk, whose samples follow little-endian, interleaved.
#pragma once

#include <cstdint>
#include <vector>

constexpr uint32_t WAV_FLOAT_HEADER_BYTES = 58;

// The header bytes for `frames` frames of `channels` float samples at `rate` Hz.
std::vector<uint8_t> FloatWavHeader(uint32_t frames, uint32_t channels, uint32_t rate);

