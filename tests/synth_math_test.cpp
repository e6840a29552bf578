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

TEST(SynthMath, Exp2SplitsIntoFractionAndInteger) {
    EXPECT_EQ(Exp2(3.0), 8.0);
    EXPECT_EQ(Exp2(-10.5), std::ldexp(std::exp2(-0.5), -10));
    EXPECT_EQ(Exp2(6.75), std::ldexp(std::exp2(0.75), 6));
    EXPECT_EQ(Exp2(-2000.0), 0.0);
    EXPECT_EQ(Exp2(2000.0), Inf);
    EXPECT_TRUE(std::isnan(Exp2(NaN)));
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
        EXPECT_EQ(SineWave(t, 1.0), Sine(t * TWO_PI)) << t;
        EXPECT_EQ(TriSawWave(t, 1.0), 2.0 * t - 1.0) << t;
        EXPECT_EQ(PulseWave(t, 1.0), 1.0) << t;
        EXPECT_EQ(PulseWave(t, 1.5), 1.0) << t;
    }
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
        double x = i * (8.0 / 400000.0);
        double ours = Sine(x);
        double ref = std::sin(x);
        double ulp = std::nextafter(std::fabs(ref), Inf) - std::fabs(ref);
        worst = std::max(worst, std::fabs(ours - ref) / ulp);
    }
    EXPECT_LE(worst, 1.0);
    EXPECT_EQ(Sine(0.0), 0.0);
    EXPECT_EQ(Sine(TWO_PI / 4), 1.0);
    EXPECT_EQ(Sine(-1.0), std::sin(-1.0));  // outside the oscillator's range: the library
    EXPECT_TRUE(std::isnan(Sine(NaN)));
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
