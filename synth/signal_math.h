// signal_math.h - the small routines the units share.
//
// Numbers: signals are doubles while they travel between units; anything
// stored in memory is rounded to float. The routines here never store, except
// NextRandom, which advances SynthConstants.randomSeed. None calls the C
// library's math, whose last bits differ between platforms (see exp2.h and
// sine.h); all but NextRandom can run at compile time.
//
//     float scratch[PARAM_SCRATCH_SIZE];
//     const uint8_t* reader = params;
//     uint32_t flags = TransformParams(reader, 7, scratch);   // scratch[i] = byte / 128
//     double y = Waveshape(x, MakeShapeCurve(scratch[4]));
#pragma once

#include <bit>
#include <cstdint>

#include "synth/exp2.h"
#include "synth/sine.h"
#include "synth/synth_memory.h"

constexpr double TWO_PI = 6.283185307179586;  // 2 * pi to double precision

// Scales `count` parameter bytes (count >= 1) by 1/128 into scratch[0..count-1],
// advances `reader` and returns the last byte, unscaled.
constexpr uint32_t TransformParams(const uint8_t*& reader, uint32_t count, float* scratch) {
    uint32_t byte = 0;
    for (uint32_t i = 0; i < count; ++i) {
        byte = *reader++;
        scratch[i] = static_cast<float>(static_cast<double>(byte) * PARAM_SCALE);
    }
    return byte;
}

// The envelope step for a transformed parameter p: 2^(-24 p).
constexpr double EnvelopeRate(float p) {
    return Exp2(-(static_cast<double>(ENVELOPE_EXPONENT) * static_cast<double>(p)));
}

// Waveshaping curve y = x (1 + m) / (1 + m |x|) with m = 2k / (1 - k), k = 2 (a - 0.5).
// The curve depends only on the amount, so units keep it precomputed.
struct ShapeCurve {
    double m;
    double onePlusM;
};

constexpr ShapeCurve MakeShapeCurve(double amount) {
    double k = 2.0 * (amount - static_cast<double>(HALF));
    double m = (2.0 * k) / (1.0 - k);
    return {m, 1.0 + m};
}

constexpr double Waveshape(double x, const ShapeCurve& curve) {
    // With m = 0 the curve is x * 1 / 1: x itself for every finite x.
    if (curve.m == 0.0 && Abs(x) <= 1.7976931348623157e308) return x;
    return (x * curve.onePlusM) / (1.0 + curve.m * Abs(x));
}

constexpr double Waveshape(double x, double amount) { return Waveshape(x, MakeShapeCurve(amount)); }

// The next value of the shared noise sequence: -seed / 2^31 after seed *= 16007.
inline double NextRandom() {
    SynthConstants.randomSeed *= RANDOM_MULTIPLIER;
    return static_cast<double>(static_cast<int32_t>(SynthConstants.randomSeed)) /
           static_cast<double>(RANDOM_DIVISOR);
}

// A divisor fixed per unit. Dividing by a power of two and multiplying by its
// reciprocal give the same correctly rounded result, so those skip the division.
struct Divisor {
    double value;
    double reciprocal;  // 0 when value is not a power of two
};

constexpr Divisor MakeDivisor(double value) {
    // A positive power of two: no mantissa bits; the exponent range keeps 1/value normal.
    const uint64_t bits = std::bit_cast<uint64_t>(value);
    const int32_t exponent = static_cast<int32_t>((bits >> 52) & 0x7FF) - 1023;
    const bool powerOfTwo = value > 0.0 && (bits & 0xFFFFFFFFFFFFFull) == 0 && exponent > -1021 && exponent < 1019;
    return {value, powerOfTwo ? 1.0 / value : 0.0};
}

constexpr double Divide(double x, const Divisor& d) { return d.reciprocal != 0.0 ? x * d.reciprocal : x / d.value; }

// Waveforms of phase t in [0, 1) with split point c. "t <= c" is false for NaN.
inline double SineWave(double t, double c) { return t <= c ? Sine((t / c) * TWO_PI) : 0.0; }

constexpr double TriSawWave(double t, double c) {
    return t <= c ? 2.0 * (t / c) - 1.0 : 2.0 * ((1.0 - t) / (1.0 - c)) - 1.0;
}

// The same, with c and 1 - c as prepared divisors.
inline double SineWave(double t, const Divisor& c) { return t <= c.value ? Sine(Divide(t, c) * TWO_PI) : 0.0; }

constexpr double TriSawWave(double t, const Divisor& c, const Divisor& oneMinusC) {
    return t <= c.value ? 2.0 * Divide(t, c) - 1.0 : 2.0 * Divide(1.0 - t, oneMinusC) - 1.0;
}

constexpr double PulseWave(double t, double c) { return t <= c ? 1.0 : -1.0; }

// The final mix sample: NaN and everything from 1 up give +1, -1 and below give -1.
constexpr float ClampSample(float x) {
    if (x >= 1.0f || x != x) return 1.0f;
    if (x <= -1.0f) return -1.0f;
    return x;
}
