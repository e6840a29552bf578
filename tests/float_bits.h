// float_bits.h - a float's bit pattern and back, for tests that check values
// to the last bit.
#pragma once

#include <bit>
#include <cstdint>

inline uint32_t Bits(float value) { return std::bit_cast<uint32_t>(value); }
inline float FromBits(uint32_t bits) { return std::bit_cast<float>(bits); }
