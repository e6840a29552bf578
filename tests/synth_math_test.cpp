// The synthesizer's constants and shared signal routines.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "synth/signal_math.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

uint64_t Bits(double x) { return std::bit_cast<uint64_t>(x); }

TEST(SynthMath, ConstantsHaveTheirExactBits) {
    const uint32_t* words = reinterpret_cast<const uint32_t*>(&SynthConstants);
    const uint32_t expected[] = {0x3C000000, 0x80000000, 0x3F000000, 1, 24, 0x3DAAAAAA, 0x38C265DC, 0x38982CA4};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(words[i], expected[i]) << "word " << i;
    // SEMITONE is one unit in the last place below the float nearest to 1/12.
    EXPECT_EQ(std::bit_cast<uint32_t>(SynthConstants.semitone) + 1, std::bit_cast<uint32_t>(1.0f / 12.0f));
}

TEST(SynthMath, TransformParamsScalesEachByteAndReturnsTheLast) {
    const uint8_t bytes[] = {0, 64, 128, 255, 1, 99};
    float scratch[PARAM_SCRATCH_SIZE];
    std::fill(std::begin(scratch), std::end(scratch), -7.0f);
    const uint8_t* reader = bytes;
    EXPECT_EQ(TransformParams(reader, 5, scratch), 1u);
    EXPECT_EQ(reader, bytes + 5);
    const float expected[] = {0.0f, 0.5f, 1.0f, 1.9921875f, 0.0078125f};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(scratch[i], expected[i]) << i;
    EXPECT_EQ(scratch[5], -7.0f);  // beyond the count: untouched
}

TEST(SynthMath, EnvelopeRateIsTwoToTheMinusThreeSixteenthsOfTheByte) {
    const struct {
        uint8_t byte;
        double rate;
    } cases[] = {{0, 1.0}, {32, 0x1p-6}, {64, 0x1p-12}, {80, 0x1p-15}, {128, 0x1p-24}, {56, std::exp2(-10.5)}};
    for (auto c : cases) EXPECT_EQ(EnvelopeRate(c.byte / 128.0f), c.rate) << int(c.byte);
}

// 2^x for the fraction f of x is rounded correctly, so it is the same on every
// platform. The expected values were worked out to 200 bits with an
// arbitrary-precision library and rounded once. The first fifteen fractions,
// the hardest found among 1.8 million, give values within 1/16000 of a unit
// in the last place (some within 1/10^7) of halfway between two doubles;
// glibc's exp2 rounds eleven of them the other way, among them three that the
// song's oscillators meet.
TEST(SynthMath, Exp2IsTheCorrectlyRoundedPowerOfTwo) {
    const struct {
        double x;
        double expected;
    } cases[] = {
        {0x1.2a87a18023000p-2, 0x1.3954244f21d05p+0},   // the song's
        {0x1.84e9d3d06b700p-2, 0x1.4d18d027cc37fp+0},   // the song's
        {0x1.d35e94d74c000p-2, 0x1.5f43ce7a4b5e7p+0},   // the song's
        {0x1.6d6746357f1ap-1, 0x1.a3d5c0e09b47fp+0},
        {0x1.25c71f7851936p-1, 0x1.7d094e08e463dp+0},
        {0x1.d058894703892p-1, 0x1.e002f899e0315p+0},
        {0x1.53f6d7cdb9f42p-1, 0x1.959f456e468efp+0},
        {-0x1.1e8e150eaab7cp-1, 0x1.5b5e4834d817dp-1},
        {-0x1.ad00b69d8efc3p-1, 0x1.1e716408ae416p-1},
        {0x1.6bf91036d7cd8p-1, 0x1.a305cf6463bf2p+0},  // 2^-24 units from halfway
        {-0x1.ef195b6e2f36cp-1, 0x1.05ecc953b36f8p-1},
        {-0x1.7a7231cc8ab3cp-2, 0x1.8c4b038cf9ea3p-1},
        {0x1.02a17eb021556p-1, 0x1.6b549686597aep+0},
        {-0x1.c0864326bfc22p-1, 0x1.16f8ca1e1f1a8p-1},
        {-0x1.a9da12c5475a4p-1, 0x1.1faadd189d348p-1},
        {0.0, 1.0},
        {-0.0, 1.0},
        {3.0, 8.0},
        {-24.0, 0x1p-24},
        {0.5, 0x1.6a09e667f3bcdp+0},                   // the square root of 2
        {-10.5, 0x1.6a09e667f3bcdp-11},                // 2^-0.5 * 2^-10
        {6.75, 0x1.ae89f995ad3adp+6},                  // 2^0.75 * 2^6
        {-1022.5, 0x0.b504f333f9de6p-1022},            // 2^-0.5 rounded, then scaled: one more rounding
        {-1074.5, 0x0.0000000000001p-1022},
        {-1075.5, 0.0},
        {-2000.0, 0.0},
        {2000.0, std::numeric_limits<double>::infinity()},
    };
    for (auto c : cases) EXPECT_EQ(Bits(Exp2(c.x)), Bits(c.expected)) << std::hexfloat << c.x;
    // Infinite x has no remainder by 1: NaN, like a NaN x.
    EXPECT_TRUE(std::isnan(Exp2(Inf)));
    EXPECT_TRUE(std::isnan(Exp2(-Inf)));
    EXPECT_TRUE(std::isnan(Exp2(NaN)));
}

// The size-built program computes the 2^(j/256) table when it starts, from a
// 1 the compiler cannot see: the table computed at run time has the bits of
// the one the compiler computes.
TEST(SynthMath, ThePowerOfTwoTableComputedAtRunTimeIsTheCompilersToTheBit) {
    volatile double one = 1.0;
    const Pow2Table atRunTime = MakePow2Table(one);
    for (int j = 0; j < 256; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(std::bit_cast<uint64_t>(atRunTime.entry[j].hi), std::bit_cast<uint64_t>(POW2_TABLE.entry[j].hi));
        EXPECT_EQ(std::bit_cast<uint64_t>(atRunTime.entry[j].lo), std::bit_cast<uint64_t>(POW2_TABLE.entry[j].lo));
    }
}

// Scaling by 2^n rounds once, also below the normal range: 0.625 + 2^-53 at
// 2^-1072 is 2.5 units of the smallest subnormal and a hair, so it rounds up
// to 3; scaling by 2^-1022 first would round away the hair and leave a tie,
// rounded to even: 2.
TEST(SynthMath, ScalingByAPowerOfTwoRoundsOnce) {
    const double justAbove = std::nextafter(0.625, 1.0);
    EXPECT_EQ(ScaleByPowerOfTwo(justAbove, -1072), 3 * 0x1p-1074);
    EXPECT_EQ(ScaleByPowerOfTwo(justAbove, -1072), std::ldexp(justAbove, -1072));
    EXPECT_EQ(ScaleByPowerOfTwo(1.5, -1022), 0x1.8p-1022);
    EXPECT_EQ(ScaleByPowerOfTwo(1.5, 1023), 0x1.8p1023);
    EXPECT_EQ(ScaleByPowerOfTwo(1.0, 1024), Inf);
    EXPECT_EQ(ScaleByPowerOfTwo(1.0, -1075), 0.0);
    EXPECT_EQ(ScaleByPowerOfTwo(1.0, -1074), 0x1p-1074);
}

// Over the whole range of fractions the C library agrees but for rare last bits.
TEST(SynthMath, Exp2AgreesWithTheCLibraryToTheLastBitAlmostEverywhere) {
    uint32_t differing = 0;
    const int count = 200000;
    for (int i = 0; i < count; ++i) {
        const double f = -1.0 + (2.0 * i + 0.37) / count;  // spans (-1, 1)
        const double ours = Pow2Fraction(f), library = std::exp2(f);
        ASSERT_LE(std::fabs(ours - library), std::nextafter(library, Inf) - library) << std::hexfloat << f;
        differing += ours != library;
    }
    EXPECT_LT(differing, count / 200u);
}

TEST(SynthMath, RemainderByOneIsFmod) {
    const double values[] = {0.0, -0.0, 0.25, 1.0, -1.0, 1.75, -1.75, 2.5e-310, 123456.789, -0x1p52 - 2.0,
                             0x1p60 + 0.0, 0x1p52 - 0.5, NaN, Inf, -Inf, 1.0 - 0x1p-53};
    for (double y : values) {
        double expected = std::fmod(y, 1.0);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(RemainderByOne(y))) << y;
        } else {
            EXPECT_EQ(Bits(RemainderByOne(y)), Bits(expected)) << y;
        }
    }
}

TEST(SynthMath, WaveshapeIdentities) {
    const double xs[] = {0.0, -0.0, 0.3, -0.7, 1e-310, 1e300, 5.0};
    for (double x : xs) EXPECT_EQ(Bits(Waveshape(x, 0.5)), Bits(x)) << "amount 0.5 leaves " << x;
    EXPECT_TRUE(std::isnan(Waveshape(Inf, 0.5)));  // x * 1 / (1 + 0 * inf)
    for (int byte = 1; byte < 128; ++byte) {
        double a = byte / 128.0;
        EXPECT_EQ(Waveshape(1.0, a), 1.0) << byte;
        EXPECT_EQ(Waveshape(-1.0, a), -1.0) << byte;
        EXPECT_EQ(Waveshape(0.0, a), 0.0) << byte;
    }
    EXPECT_EQ(Waveshape(0.5, 0.0), 0.0);
    EXPECT_EQ(Waveshape(-3.0, 0.0), 0.0);
    // Slope at 0 is a / (1 - a); byte 124 gives 31.
    EXPECT_NEAR(Waveshape(1e-9, 124 / 128.0) / 1e-9, 31.0, 1e-6);
    // Below 0.5 the curve flattens and has a pole at (1 - a) / (1 - 2a): 1.5 for a = 0.25.
    EXPECT_LT(std::fabs(Waveshape(0.5, 0.25)), 0.5);
    EXPECT_LT(Waveshape(1.6, 0.25), 0.0);
}

TEST(SynthMath, NextRandomStartsWithTheKnownSequence) {
    SynthConstants.randomSeed = 1;
    EXPECT_EQ(NextRandom(), -16007.0 / 2147483648.0);
    EXPECT_EQ(NextRandom(), -256224049.0 / 2147483648.0);  // 16007^2 fits in 31 bits
    double third = NextRandom();
    EXPECT_NEAR(third, 0.1468767, 1e-7);
    EXPECT_EQ(third, -static_cast<double>(static_cast<int32_t>(256224049u * 16007u)) / 2147483648.0);
    EXPECT_EQ(SynthConstants.randomSeed & 1u, 1u);
    SynthConstants.randomSeed = 1;
}

TEST(SynthMath, Waveforms) {
    for (double t : {0.0, 0.1, 0.25, 0.5, 0.9}) {
        EXPECT_NEAR(SineWave(t, 1.0), std::sin(t * TWO_PI), 1e-15) << t;
        EXPECT_EQ(TriSawWave(t, 1.0), 2.0 * t - 1.0) << t;
        EXPECT_EQ(PulseWave(t, 1.0), 1.0) << t;
        EXPECT_EQ(PulseWave(t, 1.5), 1.0) << t;
    }
    EXPECT_EQ(SineWave(0.25, 1.0), 1.0);
    EXPECT_EQ(SineWave(0.6, 0.5), 0.0);                    // silent after the squeezed period
    EXPECT_NEAR(SineWave(0.125, 0.5), 1.0, 1e-15);         // quarter of the squeezed period
    EXPECT_EQ(TriSawWave(0.25, 0.5), 0.0);
    EXPECT_EQ(TriSawWave(0.5, 0.5), 1.0);
    EXPECT_EQ(TriSawWave(0.75, 0.5), 0.0);
    EXPECT_EQ(PulseWave(0.5, 0.5), 1.0);                   // equality counts as t <= c
    EXPECT_EQ(PulseWave(std::nextafter(0.5, 1.0), 0.5), -1.0);
    EXPECT_EQ(PulseWave(NaN, 0.5), -1.0);                  // NaN compares false
}

TEST(SynthMath, SineIsWithinOneUlpOfTheLibrary) {
    double worst = 0;
    for (int i = 0; i <= 400000; ++i) {
        double x = i * (8.0 / 400000.0);  // the oscillator asks for 0 to 2 pi
        double ours = Sine(x);
        double ref = std::sin(x);
        double ulp = std::nextafter(std::fabs(ref), Inf) - std::fabs(ref);
        worst = std::max(worst, std::fabs(ours - ref) / ulp);
    }
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(Sine(0.0), 0.0);
    EXPECT_EQ(Sine(TWO_PI / 4), 1.0);
    for (double x : {1.0, 3.5, 1000.25, 0x1p19}) {
        EXPECT_EQ(Bits(Sine(-x)), Bits(-Sine(x))) << x;
        EXPECT_NEAR(Sine(x), std::sin(x), 1e-15) << x;
    }
    for (double x : {NaN, Inf, -Inf, 0x1p21}) EXPECT_TRUE(std::isnan(Sine(x))) << x;
}

// Units precompute their divisors; the result must not change by a bit.
TEST(SynthMath, PreparedDivisorsGiveTheSameBitsAsDividing) {
    for (int byte = 0; byte <= 255; ++byte) {
        double c = byte / 128.0;
        Divisor color = MakeDivisor(c);
        Divisor rest = MakeDivisor(1.0 - c);
        for (int i = 0; i < 1000; ++i) {
            double t = i / 1000.0 + 1e-4 * (i % 7);
            ASSERT_EQ(Bits(SineWave(t, color)), Bits(SineWave(t, c))) << byte << " " << t;
            ASSERT_EQ(Bits(TriSawWave(t, color, rest)), Bits(TriSawWave(t, c))) << byte << " " << t;
        }
    }
}

TEST(SynthMath, ClampTable) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        float out;
    } cases[] = {{0.25f, 0.25f}, {1.5f, 1.0f}, {1.0f, 1.0f},  {-1.0f, -1.0f}, {-3.0f, -1.0f},
                 {inf, 1.0f},    {-inf, -1.0f}, {0.999f, 0.999f}, {-0.0f, -0.0f}};
    for (auto c : cases) EXPECT_EQ(std::bit_cast<uint32_t>(ClampSample(c.in)), std::bit_cast<uint32_t>(c.out)) << c.in;
    EXPECT_EQ(ClampSample(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    EXPECT_EQ(ClampSample(-std::numeric_limits<float>::quiet_NaN()), 1.0f);
}

}  // namespace
