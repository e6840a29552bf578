/*
 * Converts pixels and sound between the capture's layouts and those of the lossless stream,
 * element by element and without state.
 */
#include "tools/capture/lossless_samples.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double FLAC24_FULL_SCALE = 8388607.0;  // 2^23 - 1
constexpr int32_t FLAC24_SHIFT = 256;            // 24 bits in the top of 32

}  // namespace

void RgbToBgr0(const uint8_t* rgb, uint8_t* bgr0, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, rgb += 3, bgr0 += 4) {
        bgr0[0] = rgb[2];
        bgr0[1] = rgb[1];
        bgr0[2] = rgb[0];
        bgr0[3] = 0xFF;
    }
}

void Bgr0ToRgb(const uint8_t* bgr0, uint8_t* rgb, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i, bgr0 += 4, rgb += 3) {
        rgb[0] = bgr0[2];
        rgb[1] = bgr0[1];
        rgb[2] = bgr0[0];
    }
}

void FloatsToFlac24(const float* in, int32_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The clamp keeps the product within 32 bits: 1.0 becomes 8388607 * 256 = 2147483392.
        const double v = std::clamp(static_cast<double>(in[i]), -1.0, 1.0);
        out[i] = static_cast<int32_t>(std::lrint(v * FLAC24_FULL_SCALE) * FLAC24_SHIFT);
    }
}

// Words made by FloatsToFlac24 are multiples of 256, so the integer division drops nothing:
// 2147483392 gives 8388607, then 1.0.
void Flac24ToFloats(const int32_t* in, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<float>((in[i] / FLAC24_SHIFT) / FLAC24_FULL_SCALE);
}
