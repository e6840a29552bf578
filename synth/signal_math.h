// signal_math.h - the small routines the units share.
//
// Numbers: signals are doubles while they travel between units; anything
// stored in memory is rounded to float. The routines here never store, except
// NextRandom, which advances SynthConstants.randomSeed.
//
//     float scratch[16];
//     const uint8_t* reader = params;
//     uint32_t flags = TransformParams(reader, 7, scratch);   // scratch[i] = byte / 128
//     double y = Waveshape(x, scratch[4]);
#pragma once

#include <cmath>
#include <cstdint>

#include "synth/synth_memory.h"

constexpr double TWO_PI = 6.283185307179586;  // 2 * pi to double precision

// Scales `count` parameter bytes (count >= 1) by 1/128 into scratch[0..count-1],
// advances `reader` and returns the last byte, unscaled.
inline uint32_t TransformParams(const uint8_t*& reader, uint32_t count, float* scratch) {
    uint32_t byte = 0;
    for (uint32_t i = 0; i < count; ++i) {
        byte = *reader++;
        scratch[i] = static_cast<float>(static_cast<double>(byte) * SynthConstants.paramScale);
    }
    return byte;
}

// The truncating remainder of y by 1 (what fmod(y, 1) gives), without the
// library call on the common path. The subtraction is exact.
inline double RemainderByOne(double y) {
    // Phases arrive as (x + 1) with x in [0, 2): subtracting 1 or 2 is exact there.
    if (y >= 1.0 && y < 2.0) return y - 1.0;
    if (y >= 2.0 && y < 3.0) return y - 2.0;
    if (std::fabs(y) < 4503599627370496.0) {  // 2^52: the integer part fits an int64
        double r = y - static_cast<double>(static_cast<int64_t>(y));
        return r != 0.0 ? r : std::copysign(0.0, y);
    }
    return std::fmod(y, 1.0);
}

// 2^x, formed as 2^f * 2^n with n = trunc(x) and f the remainder of x by 1.
inline double Exp2(double x) {
    double f = RemainderByOne(x);
    if (f != f) return f;  // NaN or infinite x
    double n = x - f;      // exact
    if (n > 4000.0) n = 4000.0;  // far beyond the range of double either way
    if (n < -4000.0) n = -4000.0;
    return std::ldexp(std::exp2(f), static_cast<int>(n));
}

// The envelope step for a transformed parameter p: 2^(-24 p).
inline double EnvelopeRate(float p) {
    return Exp2(-(static_cast<double>(SynthConstants.envelopeExponent) * static_cast<double>(p)));
}

// Waveshaping curve y = x (1 + m) / (1 + m |x|) with m = 2k / (1 - k), k = 2 (a - 0.5).
// The curve depends only on the amount, so units keep it precomputed.
struct ShapeCurve {
    double m;
    double onePlusM;
};

inline ShapeCurve MakeShapeCurve(double amount) {
    double k = 2.0 * (amount - static_cast<double>(SynthConstants.half));
    double m = (2.0 * k) / (1.0 - k);
    return {m, 1.0 + m};
}

inline double Waveshape(double x, const ShapeCurve& curve) {
    // With m = 0 the curve is x * 1 / 1: x itself for every finite x.
    if (curve.m == 0.0 && std::fabs(x) <= 1.7976931348623157e308) return x;
    return (x * curve.onePlusM) / (1.0 + curve.m * std::fabs(x));
}

inline double Waveshape(double x, double amount) { return Waveshape(x, MakeShapeCurve(amount)); }

// The next value of the shared noise sequence: -seed / 2^31 after seed *= 16007.
inline double NextRandom() {
    SynthConstants.randomSeed *= 16007u;
    return static_cast<double>(static_cast<int32_t>(SynthConstants.randomSeed)) /
           static_cast<double>(SynthConstants.randomDivisor);
}

// sin(x) to double precision (within one unit in the last place). The sine
// oscillator only needs 0 <= x <= 2 pi; there the argument is reduced by
// multiples of pi/2 and two short polynomials finish it, with the same bits on
// every machine, whatever variant of sin the C library would pick for the CPU.
// Other arguments go to the library.
inline double Sine(double x) {
    if (!(x >= 0.0 && x <= 8.0)) return std::sin(x);
    // pi/2 in three parts: products with a quadrant count up to 5 stay exact.
    constexpr double PIO2_1 = 1.57079632673412561417e+00, PIO2_2 = 6.07710050630396597660e-11,
                     PIO2_2T = 2.02226624879595063154e-21, INV_PIO2 = 6.36619772367581382433e-01;
    const int quadrant = static_cast<int>(x * INV_PIO2 + 0.5);
    const double n = quadrant;
    const double r1 = x - n * PIO2_1;
    double w = n * PIO2_2;
    const double r = r1 - w;
    w = n * PIO2_2T - ((r1 - r) - w);
    const double y0 = r - w;         // reduced argument, |y0| <= pi/4 (or a hair more)
    const double y1 = (r - y0) - w;  // and what rounding left of it
    const double z = y0 * y0;
    double result;
    if ((quadrant & 1) == 0) {
        constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                         S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                         S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
        const double v = z * y0;
        const double p = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
        result = y0 - ((z * (0.5 * y1 - v * p) - y1) - v * S1);
    } else {
        constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                         C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                         C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
        const double zz = z * z;
        const double p = z * (C1 + z * (C2 + z * C3)) + zz * zz * (C4 + z * (C5 + z * C6));
        const double half = 0.5 * z;
        const double one = 1.0 - half;
        result = one + (((1.0 - one) - half) + (z * p - y0 * y1));
    }
    return (quadrant & 2) ? -result : result;
}

// A divisor fixed per unit. Dividing by a power of two and multiplying by its
// reciprocal give the same correctly rounded result, so those skip the division.
struct Divisor {
    double value;
    double reciprocal;  // 0 when value is not a power of two
};

inline Divisor MakeDivisor(double value) {
    int exponent = 0;
    bool powerOfTwo = value > 0.0 && std::frexp(value, &exponent) == 0.5 && exponent > -1020 && exponent < 1020;
    return {value, powerOfTwo ? 1.0 / value : 0.0};
}

inline double Divide(double x, const Divisor& d) { return d.reciprocal != 0.0 ? x * d.reciprocal : x / d.value; }

// Waveforms of phase t in [0, 1) with split point c. "t <= c" is false for NaN.
inline double SineWave(double t, double c) { return t <= c ? Sine((t / c) * TWO_PI) : 0.0; }

inline double TriSawWave(double t, double c) {
    return t <= c ? 2.0 * (t / c) - 1.0 : 2.0 * ((1.0 - t) / (1.0 - c)) - 1.0;
}

// The same, with c and 1 - c as prepared divisors.
inline double SineWave(double t, const Divisor& c) { return t <= c.value ? Sine(Divide(t, c) * TWO_PI) : 0.0; }

inline double TriSawWave(double t, const Divisor& c, const Divisor& oneMinusC) {
    return t <= c.value ? 2.0 * Divide(t, c) - 1.0 : 2.0 * Divide(1.0 - t, oneMinusC) - 1.0;
}

inline double PulseWave(double t, double c) { return t <= c ? 1.0 : -1.0; }

// The final mix sample: NaN and everything from 1 up give +1, -1 and below give -1.
inline float ClampSample(float x) {
    if (x >= 1.0f || x != x) return 1.0f;
    if (x <= -1.0f) return -1.0f;
    return x;
}
