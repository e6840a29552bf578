// The units, each run on its own against hand-set stacks and workspaces.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "synth/decode.h"
#include "synth/render.h"
#include "synth/units.h"
#include "tests/synth_test_song.h"

namespace {

// Runs single units through RunUnits and checks the stack they leave and the slots they write. A
// TestUnit is decoded against the fixture's delay times, then run on instrument 0 with a hand-made
// stack. The unit's state stays in the global Synth, so repeated runs of one unit act as
// consecutive samples. No pattern rows are played here: tests set the note, the release count and
// the modulation slots by hand. SetUp puts the shared state back, since tests would otherwise see
// each other's slots, random seed and delay lines.
class SynthUnits : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSynth();
        // No test here takes more than 9 lines or a length above 17, so 16 lines of 64 samples are
        // enough. The write indices have to start at 0 because the delay tests check them from the
        // first run.
        for (uint32_t i = 0; i < 16; ++i) {  // the lines these tests use
            Synth.delayLines[i].writeIndex = 0;
            std::memset(Synth.delayLines[i].samples, 0, 64 * sizeof(float));
        }
    }

    // Decodes `unit` as unit `place` of instrument 0; delay lines and pitch
    // memos are taken in the order the units are decoded.
    DecodedUnit Decode(const TestUnit& unit, uint8_t place = 0) {
        return DecodeUnit(unit.opcode, unit.params.data(), place, 0, song.delayTimes.data(), decoded);
    }

    // Runs `u` through the unit machine on instrument 0 with `stack` (bottom
    // first) and returns the stack after it.
    std::vector<double> Run(DecodedUnit u, std::vector<double> stack) {
        // The stack starts halfway up the array, so a test may pass at most SIGNAL_STACK_DEPTH
        // values, less whatever the unit pushes.
        double values[2 * SIGNAL_STACK_DEPTH] = {};
        double* base = values + SIGNAL_STACK_DEPTH;  // room below, so every operation's reach stays inside
        std::copy(stack.begin(), stack.end(), base);
        // RunUnits is given only the bottom of the stack, so the unit itself has to say how many
        // values lie on it. u is a copy; the caller's unit keeps its own depth.
        u.depth = static_cast<uint8_t>(stack.size());
        // No length is passed either: the default-constructed unit after u is what ends the
        // program.
        const DecodedUnit program[] = {u, DecodedUnit{}};
        RunUnits(program, w(), base, decoded);
        // The new depth comes from the table entry for the unit's kind, not from the run: an
        // output unit on 3 values nets -2 and leaves 1.
        return std::vector<double>(base, base + stack.size() + KIND_FACTS[u.kind].stack.net);
    }

    // Decodes anew on every call. That suits units whose state is all in the workspace, such as
    // the filter, but a delay would take a fresh line each time; delay tests decode once and reuse
    // the result.
    std::vector<double> Run(const TestUnit& unit, std::vector<double> stack) { return Run(Decode(unit), stack); }

    // Runs a unit that pushes one value and returns that value.
    double RunOne(const DecodedUnit& u) { return Run(u, {}).back(); }

    InstrumentWorkspace& w() { return Synth.instruments[0]; }
    UnitWorkspace& ws(uint32_t place = 0) { return w().units[place]; }

    // The fixture's helpers use just its delay times; the programs and patterns are not played.
    TestSong song;
    // Collects the delay lines taken and their lengths while decoding, and is handed to RunUnits
    // afterwards, so units must be run with the same object they were decoded into.
    DecodedSong decoded;
};

// --- Decoding ------------------------------------------------------------------

// Which inputs of a program's units some store writes: the others hold 0 (or,
// for an oscillator's phase, only what the unit itself wrote) and may be
// taken as such.
TEST_F(SynthUnits, DecodingMarksTheSlotsThatStoresWrite) {
    struct Flags {
        bool gain, stage, transpose, phase, frequency;
        bool operator==(const Flags&) const = default;
    };
    // Targets count nine slots to a unit: unit 1 (the oscillator) starts at word 9 and unit 2 (the
    // filter) at 18.
    const uint16_t envGain = ENVELOPE_GAIN_MOD, pitch = 9 + OSCILLATOR_TRANSPOSE_MOD, phase = 9 + OSCILLATOR_PHASE,
                   frequency = 18 + FILTER_FREQUENCY_MOD, unread = 9 + 5;
    const uint16_t pitchAdded = pitch | STORE_ADD, phasePopped = phase | STORE_POP, output = OUTPUT_SLOTS_FIRST;
    const bool x = true, o = false;
    const struct {
        const char* what;
        std::vector<uint16_t> targets;
        Flags expected;  // gain, stage, transpose, phase, frequency
    } cases[] = {
        {"no stores", {}, {o, o, o, o, o}},
        {"envelope gain", {envGain}, {x, o, o, o, o}},
        {"envelope level", {ENVELOPE_LEVEL}, {o, x, o, o, o}},
        {"envelope stage", {ENVELOPE_STATE}, {o, x, o, o, o}},
        {"oscillator pitch, with the add bit", {pitchAdded}, {o, o, x, o, o}},
        {"oscillator phase, with the pop bit", {phasePopped}, {o, o, o, x, o}},
        {"filter frequency", {frequency}, {o, o, o, o, x}},
        {"an unread slot and an output word", {unread, output}, {o, o, o, o, o}},
    };
    for (const auto& c : cases) {
        TestSong s;
        s.programs[0] = {Env(0, 0, 0, 0, 0), Osc(64, 64, 0, 64, 64, 128, OSC_SINE), Filter(64, 64, 1)};
        for (uint16_t target : c.targets) {
            s.programs[0].push_back(Op(OPERATION_PUSH));
            s.programs[0].push_back(Store(96, target));
            // Every push is undone exactly once, by the store itself if it has the pop bit and by
            // this pop otherwise, so the depth is the same after any list of targets.
            if (!(target & STORE_POP)) s.programs[0].push_back(Op(OPERATION_POP));
        }
        // The envelope and the oscillator left one value each and the filter replaced the top one,
        // so two pops empty the stack.
        s.programs[0].insert(s.programs[0].end(), {Op(OPERATION_POP), Op(OPERATION_POP)});
        const DecodedSong d = DecodeSong(s.Data());
        const DecodedUnit* u = d.programs[0].units;
        // Level and stage share one flag: a store into either sets stageStored.
        const Flags flags = {u[0].envelope.gainModulated, u[0].envelope.stageStored, u[1].oscillator.transposeModulated,
                             u[1].oscillator.phaseStored, u[2].filter.frequencyModulated};
        EXPECT_TRUE(flags == c.expected) << c.what;
    }
}

// --- Envelope ------------------------------------------------------------------

TEST_F(SynthUnits, EnvelopeAttackByte80ReachesExactlyOneOnRun32768) {
    // A rate byte b gives a step of 2^(-3b/16) per run: 80 gives 2^-15, 64 gives 2^-12, and 0
    // gives 1, the whole way at once. The gain is 96/128 = 0.75.
    TestUnit unit = Env(80, 64, 64, 64, 96);
    DecodedUnit env = Decode(unit);
    double out = 0;
    // Multiples of 2^-15 up to 1 are exact in a float, so 32767 additions leave precisely 1 -
    // 2^-15 and the checks need no tolerance.
    for (int run = 1; run < 32768; ++run) out = RunOne(env);
    EXPECT_EQ(ws().slots[ENVELOPE_STATE].i, ENV_ATTACK);
    EXPECT_EQ(ws().slots[ENVELOPE_LEVEL].f, 1.0f - 0x1p-15f);
    EXPECT_EQ(out, (1.0 - 0x1p-15) * 0.75);
    out = RunOne(env);
    EXPECT_EQ(ws().slots[ENVELOPE_STATE].i, ENV_DECAY);
    EXPECT_EQ(ws().slots[ENVELOPE_LEVEL].f, 1.0f);
    EXPECT_EQ(out, 0.75);  // the crossing run already outputs the clamped level
}

TEST_F(SynthUnits, EnvelopeStageChanges) {
    struct Case {
        const char* what;
        TestUnit unit;
        int runs;
        int32_t state;
        float level;
    };
    // With attack byte 0 the first run is spent reaching 1, so decay begins on the second. Three
    // runs at decay byte 32 are thus two decay steps: 1 - 2/64 = 0.96875.
    const Case cases[] = {
        {"attack 0 reaches 1 at once", Env(0, 64, 64, 64, 128), 1, ENV_DECAY, 1.0f},
        {"sustain 128 ends decay on its first run", Env(0, 64, 128, 64, 128), 2, ENV_SUSTAIN, 1.0f},
        {"decay 0 ends decay on its first run at sustain", Env(0, 0, 64, 64, 128), 2, ENV_SUSTAIN, 0.5f},
        {"decay byte 32 steps by 2^-6", Env(0, 32, 0, 64, 128), 3, ENV_DECAY, 1.0f - 2 * 0x1p-6f},
        {"sustain holds", Env(0, 0, 48, 64, 128), 50, ENV_SUSTAIN, 0.375f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An all-zero workspace is an envelope at level 0 about to attack; without this, a case
        // would go on from the stage the last one ended in.
        std::memset(static_cast<void*>(&ws()), 0, sizeof(UnitWorkspace));
        DecodedUnit env = Decode(c.unit);
        double out = 0;
        for (int run = 0; run < c.runs; ++run) out = RunOne(env);
        EXPECT_EQ(ws().slots[ENVELOPE_STATE].i, c.state);
        EXPECT_EQ(ws().slots[ENVELOPE_LEVEL].f, c.level);
        EXPECT_EQ(out, static_cast<double>(c.level) * c.unit.params[4] / 128.0);
    }
}

TEST_F(SynthUnits, EnvelopeReleaseFallsFromWhereverItIsAndStaysOff) {
    TestUnit unit = Env(64, 64, 64, 96, 128);
    DecodedUnit env = Decode(unit);
    for (int run = 0; run < 10; ++run) RunOne(env);
    EXPECT_EQ(ws().slots[ENVELOPE_LEVEL].f, 10 * 0x1p-12f);
    // A non-zero count turns the envelope to release on its next run, from the level it has,
    // without passing through decay or sustain.
    w().releaseCount = 1;  // a release row during the attack
    RunOne(env);
    EXPECT_EQ(ws().slots[ENVELOPE_STATE].i, ENV_RELEASE);
    EXPECT_EQ(ws().slots[ENVELOPE_LEVEL].f, 10 * 0x1p-12f - 0x1p-18f);
    // Starts at 1 for the release run already made above. The limit of 1000 ends the loop if the
    // envelope never switches off.
    int runs = 1;
    while (ws().slots[ENVELOPE_STATE].i != ENV_OFF && runs < 1000) {
        RunOne(env);
        ++runs;
    }
    EXPECT_EQ(runs, 10 * 64);  // 10 * 2^-12 / 2^-18 steps
    // The release count is still 1 here, yet an envelope that is off at level 0 must not start
    // releasing again.
    for (int run = 0; run < 3; ++run) {
        EXPECT_EQ(RunOne(env), 0.0);
        EXPECT_EQ(ws().slots[ENVELOPE_STATE].i, ENV_OFF);
        EXPECT_EQ(ws().slots[ENVELOPE_LEVEL].f, 0.0f);
    }
}

TEST_F(SynthUnits, EnvelopeGainModAddsToGain) {
    TestUnit unit = Env(0, 0, 128, 0, 64);
    DecodedUnit env = Decode(unit);
    // Set by hand where a store would write it. The sum is 64/128 + 0.25 = 0.75, at level 1. It
    // relies on a unit decoded alone still reading this slot, although no store was seen.
    ws().slots[ENVELOPE_GAIN_MOD].f = 0.25f;
    EXPECT_EQ(RunOne(env), 0.75);
}

// A value a unit stores goes on unrounded: the pushed level is the exact
// 1 - 2^-10.5, while the level slot keeps its rounding to float.
TEST_F(SynthUnits, EnvelopePushesTheUnroundedLevelAndStoresItsRounding) {
    TestUnit unit = Env(0, 56, 0, 64, 128);  // decay byte 56: a step of 2^-10.5
    DecodedUnit env = Decode(unit);
    EXPECT_EQ(RunOne(env), 1.0);  // attack byte 0: 1 at once
    // 2^-10.5 written as sqrt(2) * 2^-11.
    const double level = 1.0 - std::sqrt(2.0) * 0x1p-11;
    // If this level fitted a float, the two checks below could not tell a rounded push from an
    // unrounded one.
    ASSERT_NE(static_cast<double>(static_cast<float>(level)), level) << "the case must need rounding";
    EXPECT_EQ(RunOne(env), level);
    EXPECT_EQ(ws().slots[ENVELOPE_LEVEL].f, static_cast<float>(level));
}

// --- Oscillator ----------------------------------------------------------------

TEST_F(SynthUnits, OscillatorNote81SineIs440Hz) {
    TestUnit unit = Osc(64, 64, 0, 128, 64, 128, OSC_SINE);
    DecodedUnit osc = Decode(unit);
    w().note = 81;
    double out = RunOne(osc);
    // The phase starts at 0 and is advanced before the waveform is taken. One run therefore leaves
    // exactly one step in the slot, and the first output is sin(2 pi * step), about 0.0626, rather
    // than 0.
    double increment = ws().slots[OSCILLATOR_PHASE].f;
    EXPECT_NEAR(increment * SAMPLE_RATE, 440.0, 0.001);
    EXPECT_NEAR(out, 0.0626, 0.0001);
    RunOne(osc);
    EXPECT_NEAR(ws().slots[OSCILLATOR_PHASE].f, 2 * increment, 1e-9);
}

// The waveform is taken at the unrounded phase p; the phase slot keeps p rounded.
TEST_F(SynthUnits, OscillatorTakesTheWaveformAtTheUnroundedPhase) {
    TestUnit unit = Osc(64, 64, 0, 128, 64, 128, OSC_TRISAW);  // colour 1: 2t - 1, no shaping, gain 1
    DecodedUnit osc = Decode(unit);
    w().note = 0;  // pitch 0: the step is NOTE_FREQ_SCALE itself
    ws().slots[OSCILLATOR_PHASE].f = 0.3f;
    // Added in double on purpose: a float sum would already be rounded and the test would prove
    // nothing. The phase stays below 1, so no wrap enters into it.
    const double p = static_cast<double>(0.3f) + static_cast<double>(std::bit_cast<float>(0x38C265DCu));
    ASSERT_NE(static_cast<double>(static_cast<float>(p)), p) << "the case must need rounding";
    EXPECT_EQ(RunOne(osc), 2.0 * p - 1.0);
    EXPECT_EQ(ws().slots[OSCILLATOR_PHASE].f, static_cast<float>(p));
}

TEST_F(SynthUnits, OscillatorLfoIgnoresTheNote) {
    const struct {
        uint8_t transpose;
        double hertz;
    } cases[] = {{64, 3.2}, {32, 0.504}};
    // Transpose still counts in semitones for an LFO: 32 below 64 divides the rate by 2^(32/12),
    // about 6.35, and 3.2 / 6.35 = 0.504.
    for (auto c : cases) {
        for (int32_t note : {0, 40, 100}) {
            TestUnit unit = Osc(c.transpose, 64, 0, 128, 64, 128, OSC_SINE | OSC_LFO);
            DecodedUnit osc = Decode(unit);
            // From phase 0, the slot after one run is the step itself, which times SAMPLE_RATE is
            // the frequency.
            ws().slots[OSCILLATOR_PHASE].f = 0;
            w().note = note;
            RunOne(osc);
            EXPECT_NEAR(ws().slots[OSCILLATOR_PHASE].f * SAMPLE_RATE, c.hertz, 0.001) << int(c.transpose) << " note " << note;
        }
    }
}

TEST_F(SynthUnits, OscillatorTransposeModOf0125Is16Semitones) {
    TestUnit unit = Osc(64, 64, 0, 64, 64, 128, OSC_TRISAW);
    DecodedUnit osc = Decode(unit);
    w().note = 60;
    RunOne(osc);
    double plain = ws().slots[OSCILLATOR_PHASE].f;
    // Back to 0, so that the second run also leaves one bare step and the quotient below is the
    // ratio of the two pitches.
    ws().slots[OSCILLATOR_PHASE].f = 0;
    TestUnit storeUnit = Store(72, 1);  // amount 72: factor 0.125, into slot 1 of unit 0
    DecodedUnit store = Decode(storeUnit);
    Run(store, {1.0});
    EXPECT_EQ(ws().slots[OSCILLATOR_TRANSPOSE_MOD].f, 0.125f);
    // Modulation is scaled by 128 semitones: 0.125 * 128 = 16, a ratio of about 2.52.
    RunOne(osc);
    EXPECT_NEAR(ws().slots[OSCILLATOR_PHASE].f / plain, std::exp2(16.0 / 12.0), 1e-5);
}

TEST_F(SynthUnits, NoiseOscillatorsShareOneSequence) {
    TestUnit a = Osc(64, 64, 0, 64, 64, 128, OSC_NOISE);
    TestUnit b = Osc(64, 64, 0, 64, 64, 64, OSC_NOISE);
    DecodedUnit noiseA = Decode(a, 0);
    DecodedUnit noiseB = Decode(b, 1);
    // The sequence from seed 1: -16007 / 2^31, -16007^2 / 2^31, then the seed
    // wraps at 32 bits: 16007^3 mod 2^32 = 3979551959, read as -315415337.
    EXPECT_EQ(RunOne(noiseA), -16007 * 0x1p-31);
    // The second oscillator continues where the first stopped and gets the second value; with a
    // sequence of its own it would repeat the first.
    EXPECT_EQ(RunOne(noiseB), -256224049 * 0x1p-31 * 0.5);  // gain byte 64
    // Output is the negated seed, read as signed, over 2^31. The wrapped seed is negative, so this
    // value is positive.
    EXPECT_EQ(RunOne(noiseA), 315415337 * 0x1p-31);
    EXPECT_GT(ws(0).slots[OSCILLATOR_PHASE].f, 0.0f);  // the phase runs on under noise
}

TEST_F(SynthUnits, OscillatorShapeKeepsFullScale) {
    // PULSE at the start of the cycle gives +1, which every shape amount below 1 keeps.
    TestUnit unit = Osc(64, 64, 0, 128, 100, 128, OSC_PULSE);
    DecodedUnit osc = Decode(unit);
    // The note is 0 after the reset, so the first phase is one small step into the cycle, still in
    // the +1 part of the pulse.
    EXPECT_EQ(RunOne(osc), 1.0);
}

// --- Filter and distortion ------------------------------------------------------

TEST_F(SynthUnits, FilterFirstSampleAfterANote) {
    // From cleared states, low = 0 + f * 0 = 0 and high = 0.8 - 0 - 0 = 0.8. Lowpass gives low,
    // highpass gives high, peak gives low - high, no flags give 0, and 7 gives low + high. The
    // expected 0.8f is the stored float, not the double input.
    const struct {
        uint8_t flags;
        double out;
    } cases[] = {{FILTER_LOWPASS, 0.0}, {FILTER_HIGHPASS, 0.8f}, {FILTER_PEAK, -0.8f}, {0, 0.0}, {7, 0.8f}};
    for (auto c : cases) {
        std::memset(static_cast<void*>(&ws()), 0, sizeof(UnitWorkspace));
        std::vector<double> after = Run(Filter(64, 128, c.flags), {0.8});  // outputs the stored states
        EXPECT_EQ(after, std::vector<double>{c.out}) << int(c.flags);
        EXPECT_EQ(ws().slots[FILTER_LOW].f, 0.0f);
        EXPECT_EQ(ws().slots[FILTER_HIGH].f, 0.8f);
        EXPECT_EQ(ws().slots[FILTER_BAND].f, static_cast<float>(0.25 * 0.8));  // f x, f = 0.5^2
    }
}

// One step from set states, worked out from the filter's equations: the high
// value uses the unrounded new low, the band update the unrounded high, and
// the output adds up the stored (rounded) states.
TEST_F(SynthUnits, FilterStepCarriesUnroundedValuesAndOutputsTheStoredOnes) {
    const double f = 0.09765625;  // frequency byte 40: (40/128)^2, exact in float
    const double resonance = 0.5;
    const double low0 = 0.1f, band0 = 0.3f, x = 0.28;
    // The order matters: low moves by the old band, high uses the new low and the old band, and
    // band then uses the new high. Here low is about 0.1293, high about 0.0007 and band about
    // 0.30007.
    const double low = low0 + f * band0;
    const double high = (x - low) - resonance * band0;
    const double band = band0 + f * high;
    ASSERT_NE(static_cast<double>(static_cast<float>(low)), low) << "the case must need rounding";
    const struct {
        uint8_t flags;
        double out;
    } cases[] = {
        {FILTER_HIGHPASS, static_cast<float>(high)},
        {FILTER_LOWPASS | FILTER_HIGHPASS, static_cast<double>(static_cast<float>(low)) + static_cast<float>(high)},
        {FILTER_PEAK, static_cast<double>(static_cast<float>(low)) - static_cast<float>(high)},
    };
    for (auto c : cases) {
        SCOPED_TRACE(int(c.flags));
        // The previous case advanced these states, so each case sets them again.
        ws().slots[FILTER_LOW].f = 0.1f;
        ws().slots[FILTER_HIGH].f = 7.0f;  // last sample's high value is not an input
        ws().slots[FILTER_BAND].f = 0.3f;
        ws().slots[FILTER_FREQUENCY_MOD].f = 0.0f;
        EXPECT_EQ(Run(Filter(40, 64, c.flags), {x}), std::vector<double>{c.out});
        EXPECT_EQ(ws().slots[FILTER_LOW].f, static_cast<float>(low));
        EXPECT_EQ(ws().slots[FILTER_HIGH].f, static_cast<float>(high));
        EXPECT_EQ(ws().slots[FILTER_BAND].f, static_cast<float>(band));
    }
}

TEST_F(SynthUnits, FilterFlags7ActsAs3AndStatesAdvanceWhateverTheFlags) {
    const uint8_t flagSets[] = {3, 7, 0};
    std::vector<double> outs[3];
    UnitWorkspace states[3];
    for (int k = 0; k < 3; ++k) {
        std::memset(static_cast<void*>(&ws()), 0, sizeof(UnitWorkspace));
        TestUnit unit = Filter(40, 30, flagSets[k]);
        for (int n = 0; n < 64; ++n) outs[k].push_back(Run(unit, {std::sin(n * 0.7) + (n % 5) * 0.1})[0]);
        // Copies the whole workspace. The slots the filter leaves alone were zeroed above, so
        // comparing the bytes compares just the filter's states.
        states[k] = ws();
    }
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_EQ(std::memcmp(&states[0], &states[1], sizeof(UnitWorkspace)), 0);
    EXPECT_EQ(std::memcmp(&states[0], &states[2], sizeof(UnitWorkspace)), 0);
    EXPECT_EQ(outs[2], std::vector<double>(64, 0.0));
    // Makes sure the equal outputs above are not merely equal silence.
    EXPECT_NE(outs[0], std::vector<double>(64, 0.0));
}

TEST_F(SynthUnits, FilterCoefficientIsTheSquareOfTheModulatedFrequency) {
    // 0.125 - 0.25 = -0.125 squares to the same coefficient as 0.125.
    UnitWorkspace states[2];
    for (int k = 0; k < 2; ++k) {
        std::memset(static_cast<void*>(&ws()), 0, sizeof(UnitWorkspace));
        for (int n = 0; n < 16; ++n) {
            // Both runs end up with f = 0.125^2 = 0.015625, the second by way of a negative
            // frequency.
            ws().slots[FILTER_FREQUENCY_MOD].f = k == 0 ? 0.0f : -0.25f;
            Run(Filter(16, 64, FILTER_LOWPASS), {n == 0 ? 1.0 : 0.0});
        }
        states[k] = ws();
        // The modulation slot itself differs between the two runs and has to be cleared before the
        // workspaces are compared byte by byte.
        states[k].slots[FILTER_FREQUENCY_MOD].f = 0;
    }
    EXPECT_EQ(std::memcmp(&states[0], &states[1], sizeof(UnitWorkspace)), 0);
    EXPECT_NE(states[0].slots[FILTER_LOW].f, 0.0f);
}

TEST_F(SynthUnits, DistortionIdentities) {
    for (double x : {0.3, -0.9, 1e-20, 7.5}) EXPECT_EQ(Run(Distort(64), {x})[0], x);
    for (int drive = 1; drive < 128; ++drive) {
        EXPECT_EQ(Run(Distort(static_cast<uint8_t>(drive)), {1.0})[0], 1.0) << drive;
        EXPECT_EQ(Run(Distort(static_cast<uint8_t>(drive)), {-1.0})[0], -1.0) << drive;
    }
    // The curve expected here is 31x / (1 + 30x): 0.001 becomes about 0.0301, while 1 becomes
    // 31/31 = 1, in line with the fixed points checked above.
    EXPECT_NEAR(Run(Distort(124), {0.001})[0], 0.001 * 31 / (1 + 30 * 0.001), 1e-12);
}

// --- Delay ---------------------------------------------------------------------

TEST_F(SynthUnits, DelayIsAFeedbackCombWithInvertedEchoes) {
    TestUnit unit = Delay(128, 0, 64, 1, 1);  // length 5, feedback 0.5
    // Decoded once, so all 17 runs go round the same line.
    DecodedUnit delay = Decode(unit);
    const double h = 0.75;
    std::vector<double> out;
    for (int n = 0; n < 17; ++n) out.push_back(Run(delay, {n == 0 ? h : 0.0})[0]);
    for (int n = 0; n < 17; ++n) {
        // The output is the dry part, 0 here, minus what leaves the line, and the line is fed the
        // input plus feedback times what left it. The pulse h comes out at 5 and goes back in as
        // 0.5h, then as 0.25h after 10.
        double expected = n == 5 ? -h : n == 10 ? -0.5 * h : n == 15 ? -0.25 * h : 0.0;
        EXPECT_EQ(out[n], expected) << n;
    }
}

TEST_F(SynthUnits, DelayWithDryOneAndNoFeedbackIsADifference) {
    TestUnit unit = Delay(128, 128, 0, 2, 1);  // length 7
    DecodedUnit delay = Decode(unit);
    std::vector<double> x;
    // Inputs are multiples of 1/8 between -0.5 and 0.75, exact in a float, so the line returns
    // them unchanged and the differences can be compared exactly.
    for (int n = 0; n < 30; ++n) x.push_back((n * 37 % 11) / 8.0 - 0.5);
    for (int n = 0; n < 30; ++n) {
        double expected = x[n] - (n >= 7 ? x[n - 7] : 0.0);
        EXPECT_EQ(Run(delay, {x[n]})[0], expected) << n;
        // The index wraps at the line's length: after the seventh run (n = 6) it is 0 again.
        EXPECT_EQ(Synth.delayLines[0].writeIndex, static_cast<uint32_t>((n + 1) % 7)) << n;
    }
}

TEST_F(SynthUnits, DelayUnitsTakeConsecutiveLinesAndLengthZeroActsAsOne) {
    // Replaced before anything is decoded, because lengths are read from this table at decoding
    // time.
    song.delayTimes = {0, 5, 7, 3, 9, 11, 13, 15, 17};
    DecodedUnit bank = Decode(Delay(128, 0, 0, 1, 8));
    DecodedUnit shortest = Decode(Delay(128, 0, 0, 0, 1));
    EXPECT_EQ(bank.delay.firstLine, 0u);
    EXPECT_EQ(bank.delay.lineCount, 8u);
    EXPECT_EQ(shortest.delay.firstLine, 8u);
    EXPECT_EQ(decoded.delayLines, 9u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(decoded.delayLineLength[i], song.delayTimes[1 + i]) << i;
    EXPECT_EQ(decoded.delayLineLength[8], 1u);
    // A line of one sample hands back the previous input, negated: first the cleared 0, then -0.5.
    // Its index wraps to 0 after every write.
    EXPECT_EQ(Run(shortest, {0.5})[0], 0.0);
    EXPECT_EQ(Run(shortest, {0.25})[0], -0.5);
    EXPECT_EQ(Synth.delayLines[8].writeIndex, 0u);
}

// --- Operator, store, pan, output, accumulate -----------------------------------

TEST_F(SynthUnits, OperatorStackEffects) {
    const std::vector<double> start = {4.5, 3.5, 2.5, 1.5};  // d c b a, a on top
    // Operation 9 pushes the note divided by 128, so 64 gives the 0.5 expected below.
    w().note = 64;
    const struct {
        uint8_t operation;
        std::vector<double> after;
    } cases[] = {
        {1, {4.5, 3.5, 2.5}},
        {2, {4.5, 3.5, 4.0}},
        {3, {4.5, 3.5, 3.75}},
        {4, {4.5, 3.5, 2.5, 1.5, 1.5}},
        {5, {4.5, 3.5, 1.5, 2.5}},
        {6, {4.5, 3.5, 2.5, 4.0}},
        {7, {4.5, 3.5, 2.5, 3.75}},
        {8, {7.0, 5.0}},          // right d + b, left c + a on top
        {9, {4.5, 3.5, 2.5, 1.5, 0.5}},
        {0, {11.25, 5.25}},       // stereo mul-pop
        {10, {11.25, 5.25}},
        {200, {11.25, 5.25}},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(Op(c.operation), start), c.after) << int(c.operation);
    EXPECT_EQ(Run(Op(5), Run(Op(5), start)), start);
    EXPECT_EQ(Run(Op(1), Run(Op(4), start)), start);
    w().note = 0;
    // Pushing the note reads nothing from the stack, so it also works on an empty one.
    EXPECT_EQ(Run(Op(9), {}), std::vector<double>{0.0});
}

TEST_F(SynthUnits, StoreOverwritesAddsAndPops) {
    // The factor is (amount - 64) / 64: 96 gives 0.5, 64 gives 0, 0 gives -1 and 128 gives 1.
    const struct {
        const char* what;
        uint8_t amount;
        uint16_t target;
        float before;
        double signal;
        float after;
        size_t depthAfter;
    } cases[] = {
        {"overwrite", 96, 20, 9.0f, 0.6, static_cast<float>(0.5 * 0.6), 1},
        {"amount 64 writes 0", 64, 20, 9.0f, 0.6, 0.0f, 1},
        {"amount 0 negates", 0, 20, 9.0f, 0.6, -0.6f, 1},
        {"add", 128, 20 | STORE_ADD, 0.25f, 0.5, 0.75f, 1},
        {"add with amount 64 keeps", 64, 20 | STORE_ADD, 0.25f, 0.5, 0.25f, 1},
        {"pop", 128, 20 | STORE_POP, 0.0f, 0.5, 0.5f, 0},
        {"add and pop", 128, 20 | STORE_ADD | STORE_POP, 1.0f, 0.5, 1.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ws(2).slots[2].f = c.before;  // word 20: slot 2 of unit 2
        // The 0.6 under the signal is there to show that a store, popping or not, leaves the
        // values below alone.
        std::vector<double> after = Run(Store(c.amount, c.target), {0.6, c.signal});
        EXPECT_EQ(ws(2).slots[2].f, c.after);
        // Run takes the depth from the unit's kind, so this also checks that a popping store is
        // decoded to a kind that nets -1. The 1 added is for the 0.6.
        EXPECT_EQ(after.size(), c.depthAfter + 1);
        EXPECT_EQ(after[0], 0.6);
        if (c.depthAfter == 1) {
            EXPECT_EQ(after[1], c.signal);  // the signal stays unless popped
        }
    }
}

TEST_F(SynthUnits, StoreReachesTheOutputSlots) {
    Slot* slots[] = {&w().auxLeft, &w().auxRight, &w().mainLeft, &w().mainRight};
    for (uint16_t k = 0; k < 4; ++k) {
        // 48 units of 9 slots end at word 431, so 432 to 435 are the output slots, aux pair first.
        // Four different values would expose a swapped pair.
        Run(Store(128, static_cast<uint16_t>(432 + k)), {0.125 * (k + 1)});
        EXPECT_EQ(slots[k]->f, 0.125f * (k + 1)) << k;
    }
    Run(Store(128, 431), {0.5});
    EXPECT_EQ(w().units[47].slots[8].f, 0.5f);
}

TEST_F(SynthUnits, PanOutputAndAccumulate) {
    EXPECT_EQ(Run(Pan(), {1.0}), (std::vector<double>{0.5, 0.5}));

    // The left channel is on top: 1.0 * 0.5 goes to mainLeft and -1.0 * 0.5 to mainRight. The 7.0
    // below is not touched.
    EXPECT_EQ(Run(Out(64, 0), {7.0, -1.0, 1.0}), std::vector<double>{7.0});
    EXPECT_EQ(w().auxLeft.f, 0.0f);
    EXPECT_EQ(w().auxRight.f, 0.0f);
    EXPECT_EQ(w().mainLeft.f, 0.5f);
    EXPECT_EQ(w().mainRight.f, -0.5f);

    for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
        Synth.instruments[i].auxLeft.f = 0.25f;
        Synth.instruments[i].auxRight.f = -0.25f;
        Synth.instruments[i].mainLeft.f = static_cast<float>(i);
        Synth.instruments[i].mainRight.f = 1.0f;
    }
    Synth.instruments[GLOBAL_INSTRUMENT].auxLeft.f = 100.0f;  // its own slots are not summed
    Synth.instruments[GLOBAL_INSTRUMENT].mainLeft.f = 100.0f;
    // Right is pushed first, so left ends on top. Eight instruments give 8 * 0.25 = 2 for aux; in
    // the main pair the left sum is 0 + 1 + ... + 7 = 28 and the right sum is 8.
    EXPECT_EQ(Run(Acc(PAIR_AUX), {}), (std::vector<double>{-2.0, 2.0}));
    EXPECT_EQ(Run(Acc(PAIR_MAIN), {3.0}), (std::vector<double>{3.0, 8.0, 28.0}));
}

}  // namespace
