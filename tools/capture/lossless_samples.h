// lossless_samples.h - the lossless stream's pixel and sample layouts, each
// conversion beside its inverse: capture writes with the one, the farm's
// .mp4 encode reads parts back with the other, and the round trip is exact.
//
//   pixels: packed RGB (3 bytes) <-> FFV1's BGR0 (4 bytes, the fourth unused)
//   sound:  floats in [-1, 1]    <-> 24-bit samples in the top bits of 32-bit words (FLAC)
#pragma once

#include <cstddef>
#include <cstdint>

void RgbToBgr0(const uint8_t* rgb, uint8_t* bgr0, size_t pixels);
void Bgr0ToRgb(const uint8_t* bgr0, uint8_t* rgb, size_t pixels);

void FloatsToFlac24(const float* in, int32_t* out, size_t count);
void Flac24ToFloats(const int32_t* in, float* out, size_t count);
