// The built-in song as the engine plays it: the tick-0 rows and the envelope
// levels of instruments 4 and 5 that drive the picture, sample by sample.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "song/song.h"
#include "synth/render.h"
#include "synth/synth.h"
#include "synth/synth_memory.h"

namespace {

constexpr uint32_t KICK = 4;
constexpr uint32_t SNARE = 5;
constexpr int32_t ENVELOPE_OFF = 4;

class SongEnvelopes : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSynth();
        std::string error;
        ASSERT_TRUE(UseSong(BuiltInSong, &error)) << error;
    }

    // Renders on up to and including song sample `last`.
    void RenderThrough(uint32_t last) {
        RenderSamples(SoundBuffer, rendered, last + 1);
        rendered = last + 1;
    }

    static float Level(uint32_t instrument) { return Synth.instruments[instrument].units[0].slots[1].f; }
    static int32_t State(uint32_t instrument) { return Synth.instruments[instrument].units[0].slots[0].i; }

    uint32_t rendered = 0;
};

TEST_F(SongEnvelopes, TickZeroStartsBassAndKickAndLeavesTheOthersReleased) {
    RenderThrough(0);
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; i++) {
        const InstrumentWorkspace& w = Synth.instruments[i];
        SCOPED_TRACE("instrument " + std::to_string(i));
        if (i == 1 || i == KICK) {
            EXPECT_EQ(w.note, i == 1 ? 50 : 60);
            EXPECT_EQ(w.releaseCount, 0);
            EXPECT_GT(Level(i), 0.0f);
        } else {
            EXPECT_EQ(w.note, 0);
            EXPECT_NE(w.releaseCount, 0);
            EXPECT_EQ(Level(i), 0.0f);
            EXPECT_EQ(State(i), ENVELOPE_OFF);
        }
    }
}

TEST_F(SongEnvelopes, KickReachesItsSustainAfter363SamplesAndSilenceAfter8689) {
    const double decayStep = std::exp2(-10.5);
    RenderThrough(0);
    EXPECT_EQ(Level(KICK), 1.0f) << "the attack takes one sample";
    RenderThrough(362);
    EXPECT_GT(Level(KICK), 0.75f);
    EXPECT_NEAR(Level(KICK), 1.0 - 362 * decayStep, 1e-5);
    RenderThrough(363);
    EXPECT_EQ(Level(KICK), 0.75f);
    RenderThrough(2 * SAMPLES_PER_TICK - 1);
    EXPECT_EQ(Level(KICK), 0.75f) << "held through the note's two ticks";

    // Tick 6 brings a note while tick 4's is still held: it starts again from 0.
    RenderThrough(6 * SAMPLES_PER_TICK - 1);
    EXPECT_EQ(Level(KICK), 0.75f);
    RenderThrough(6 * SAMPLES_PER_TICK);
    EXPECT_EQ(Level(KICK), 1.0f);

    // Tick 12 releases the tick-10 note, and nothing plays again before tick 20.
    const uint32_t release = 12 * SAMPLES_PER_TICK;
    RenderThrough(release - 1);
    EXPECT_EQ(Level(KICK), 0.75f);
    RenderThrough(release + 8688);
    EXPECT_GT(Level(KICK), 0.0f);
    EXPECT_NEAR(Level(KICK), 0.75 - 8689 * std::exp2(-13.5), 1e-4);
    RenderThrough(release + 8689);
    EXPECT_EQ(Level(KICK), 0.0f) << "0 is reached 8689 samples after the release row's first sample";
    EXPECT_EQ(Synth.instruments[KICK].note, 0) << "an envelope that is off clears the note";
}

TEST_F(SongEnvelopes, SnareStartsAtTickEightAndStaysAbove08For2318Samples) {
    const uint32_t start = 8 * SAMPLES_PER_TICK;
    RenderThrough(start - 1);
    EXPECT_EQ(Level(SNARE), 0.0f);
    RenderThrough(start);
    EXPECT_EQ(Level(SNARE), 1.0f);
    RenderThrough(start + 2317);
    EXPECT_GT(Level(SNARE), 0.8f) << "the note's 2318th sample";
    RenderThrough(start + 2318);
    EXPECT_LT(Level(SNARE), 0.8f);

    // The record shows the same: the first row with a snare level is the one
    // holding sample 8 * 3445, and it already reads above 0.8.
    RenderThrough(start + 6 * 256);
    uint32_t row = start / 256;
    EXPECT_EQ(EnvelopeRecord[(row - 1) * ENVELOPE_ROW_WORDS + 2 * SNARE], 0.0f);
    float first = EnvelopeRecord[row * ENVELOPE_ROW_WORDS + 2 * SNARE];
    EXPECT_GT(first, 0.8f);
    EXPECT_NEAR(first, 1.0 - (row * 256 + 255 - start) * std::exp2(-13.5), 1e-5);
}

}  // namespace
