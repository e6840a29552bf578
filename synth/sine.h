// sine.h - sin(x) of our own, with the same bits on every platform.
//
// The sine oscillator asks for 0 <= x <= 2 pi. The argument is reduced by
// multiples of pi/2 (pi/2 is held in three parts, so the products with the
// quadrant count stay exact) and two short polynomials finish it, within one
// unit in the last place of the true sine, whatever variant of sin a C library
// would pick for the CPU. Negative arguments use sin(-x) = -sin(x).
//
//     double y = Sine(0.25 * TWO_PI);   // 1.0
#pragma once

#include <limits>

// sin(x) for |x| <= 2^20; NaN for NaN, infinities and larger magnitudes.
inline double Sine(double x) {
    if (x < 0.0) return -Sine(-x);
    if (!(x <= 0x1p20)) return x != x ? x : std::numeric_limits<double>::quiet_NaN();
    // pi/2 in three parts: products with a quadrant count below 2^20 stay exact.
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
