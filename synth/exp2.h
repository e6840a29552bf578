// exp2.h - 2^x of our own, so that every platform computes the same bits.
//
// C libraries differ in the last bit of exp2 (glibc's and mingw-w64's each
// round about one fraction in one to three thousand the wrong way, and not the
// same ones), and the soundtrack must not depend on which one a build links.
// Pow2Fraction rounds 2^f to nearest: it carries the value to about 2^-80
// relative in double-double arithmetic and rounds once, so it can round the
// wrong way only where 2^f lies within about 2^-80 of halfway between two
// doubles; none of 1.8 million fractions tried comes that close, nor does
// any the song meets. Everything here is plain IEEE double arithmetic and
// usable in constant expressions.
//
//     double y = Exp2(-10.5);           // 2^-10.5, as 2^f * 2^n with f = -0.5, n = -10
//     double z = Pow2Fraction(0.25);    // 2^0.25 correctly rounded
#pragma once

#include <bit>
#include <cstdint>

// |x|, with the sign bit cleared (so |-0| is +0).
constexpr double Abs(double x) { return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & ~(uint64_t{1} << 63)); }

// 0 with the sign of x.
constexpr double SignedZero(double x) {
    return std::bit_cast<double>(std::bit_cast<uint64_t>(x) & (uint64_t{1} << 63));
}

// The truncating remainder of y by 1 (what fmod(y, 1) gives): y - trunc(y),
// with the sign of y; NaN for NaN and infinities.
constexpr double RemainderByOne(double y) {
    // Phases arrive as (x + 1) with x in [0, 2): subtracting 1 or 2 is exact there.
    if (y >= 1.0 && y < 2.0) return y - 1.0;
    if (y >= 2.0 && y < 3.0) return y - 2.0;
    if (y != y || y - y != 0.0) return y - y;  // NaN, or infinite: NaN
    if (Abs(y) < 4503599627370496.0) {         // 2^52: the integer part fits an int64
        double r = y - static_cast<double>(static_cast<int64_t>(y));
        return r != 0.0 ? r : SignedZero(y);
    }
    return SignedZero(y);  // from 2^52 up every double is a whole number
}

// x * 2^n, rounded once (only a result below the normal range rounds).
constexpr double ScaleByPowerOfTwo(double x, int n) {
    auto power = [](int e) { return std::bit_cast<double>(static_cast<uint64_t>(e + 1023) << 52); };
    if (n > 1023) {
        x *= power(1023);
        n -= 1023;
        if (n > 1023) {
            x *= power(1023);
            n -= 1023;
            if (n > 1023) n = 1023;
        }
    } else if (n < -1022) {
        // Steps of 2^-969 keep x normal, so only the last product rounds.
        x *= power(-969);
        n += 969;
        if (n < -1022) {
            x *= power(-969);
            n += 969;
            if (n < -1022) n = -1022;
        }
    }
    return x * power(n);
}

// --- Double-double arithmetic: a value hi + lo with |lo| <= ulp(hi) / 2 -----

struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly, as a rounded sum and its error.
constexpr DoubleDouble TwoSum(double a, double b) {
    double s = a + b;
    double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a * b exactly, as a rounded product and its error (Dekker's product; no
// fused multiply-add, which the synthesizer is built without).
constexpr DoubleDouble TwoProduct(double a, double b) {
    constexpr double SPLIT = 134217729.0;  // 2^27 + 1
    double ca = SPLIT * a, cb = SPLIT * b;
    double aHi = ca - (ca - a), aLo = a - aHi;
    double bHi = cb - (cb - b), bLo = b - bHi;
    double p = a * b;
    return {p, ((aHi * bHi - p) + aHi * bLo + aLo * bHi) + aLo * bLo};
}

constexpr DoubleDouble Multiply(DoubleDouble a, DoubleDouble b) {
    DoubleDouble p = TwoProduct(a.hi, b.hi);
    double lo = p.lo + (a.hi * b.lo + a.lo * b.hi);
    double hi = p.hi + lo;
    return {hi, lo - (hi - p.hi)};
}

// ln 2 = 0.69314718055994530941723212145817656807..., as a double-double.
inline constexpr DoubleDouble LN2 = {0x1.62e42fefa39efp-1, 0x1.abc9e3b39803fp-56};

// 2^(j / 256) for j = 0..255 as double-doubles, each the one before times
// 2^(1/256); the 256 products drift by under 2^-96 in all.
struct Pow2Table {
    DoubleDouble entry[256];
};

// (`one` is 1; FillPow2Table passes it through a volatile so that the
// compiler cannot fold the whole table back into data.)
constexpr Pow2Table MakePow2Table(double one = 1.0) {
    // 2^(1/256) = e^(ln 2 / 256) by its Taylor series; the terms fall below
    // 2^-120 by the twelfth.
    DoubleDouble x = {LN2.hi / 256, LN2.lo / 256};  // exact: a power of two
    DoubleDouble term = {1.0, 0.0}, sum = {1.0, 0.0};
    for (int n = 1; n <= 12; ++n) {
        term = Multiply(term, x);
        double q = term.hi / n;  // term / n, to double-double precision
        DoubleDouble back = TwoProduct(q, n);
        term = {q, ((term.hi - back.hi) - back.lo + term.lo) / n};
        DoubleDouble s = TwoSum(sum.hi, term.hi);
        double lo = s.lo + sum.lo + term.lo;
        sum.hi = s.hi + lo;
        sum.lo = lo - (sum.hi - s.hi);
    }
    Pow2Table table{};
    table.entry[0] = {one, 0.0};
    for (int j = 1; j < 256; ++j) table.entry[j] = Multiply(table.entry[j - 1], sum);
    return table;
}

#ifdef EXP2_TABLE_FILLED_AT_RUN_TIME
// A program built for size carries the table's recipe instead of its 4 KiB:
// FillPow2Table, which UseSong calls before it decodes a song, does the same
// IEEE operations in the same order as the compiler does, so the same bits.
// (Defined in render.cpp: zero-filled, it costs the file nothing there.)
extern Pow2Table POW2_TABLE;
inline void FillPow2Table() {
    volatile double one = 1.0;
    POW2_TABLE = MakePow2Table(one);
}
#else
inline constexpr Pow2Table POW2_TABLE = MakePow2Table();
inline void FillPow2Table() {}
#endif

// 2^f for |f| < 1, correctly rounded (see the top of this file).
constexpr double Pow2Fraction(double f) {
    // f = k/256 + r with |r| <= 1/512, so 2^f = 2^(k/256) * e^s with s = r ln 2.
    constexpr double ROUND = 0x1.8p52;  // adding and subtracting it rounds to a whole number
    const double k = (f * 256.0 + ROUND) - ROUND;
    const double r = f - k / 256.0;  // exact
    const int whole = static_cast<int>(k);
    const int j = whole & 255;
    const int octave = (whole - j) / 256;  // -1, 0 or 1

    // s = r ln 2, then e^s - 1 = s + s^2/2 + (s^3/6 + ... + s^7/5040); the last
    // group stays below 2^-31 and is taken in double precision.
    DoubleDouble s = TwoProduct(r, LN2.hi);
    s.lo += r * LN2.lo;
    DoubleDouble square = TwoProduct(s.hi, s.hi);
    square.lo += 2.0 * s.hi * s.lo;
    const double h = s.hi;
    const double cube = h * h * h * (1.0 / 6 + h * (1.0 / 24 + h * (1.0 / 120 + h * (1.0 / 720 + h * (1.0 / 5040)))));
    DoubleDouble e = TwoSum(s.hi, 0.5 * square.hi);
    e.lo += s.lo + 0.5 * square.lo + cube;

    // 2^(k/256) * (1 + e) = t + t e.
    const DoubleDouble t = POW2_TABLE.entry[j];
    DoubleDouble te = TwoProduct(t.hi, e.hi);
    te.lo += t.hi * e.lo + t.lo * e.hi;
    DoubleDouble sum = TwoSum(t.hi, te.hi);
    double result = sum.hi + (sum.lo + te.lo + t.lo);  // the one rounding
    return octave == 0 ? result : ScaleByPowerOfTwo(result, octave);
}

// 2^x, formed as 2^f * 2^n with n = trunc(x) and f the remainder of x by 1
// (NaN for NaN and infinite x).
constexpr double Exp2(double x) {
    double f = RemainderByOne(x);
    if (f != f) return f;
    double n = x - f;  // exact
    if (n > 4000.0) n = 4000.0;  // far beyond the range of double either way
    if (n < -4000.0) n = -4000.0;
    return ScaleByPowerOfTwo(Pow2Fraction(f), static_cast<int>(n));
}
