// The per-frame update: music time, scene time, e, ee and the scene pick, and
// the envelope levels it reads.
#include <gtest/gtest.h>

#include "host/frame_update.h"
#include "synth/synth.h"
#include "tests/float_bits.h"

namespace {

// The expected words were worked out apart from this code, in exact rational
// arithmetic with every operation rounded to the nearest single-precision
// value, from the rules: T = pos / 220480, t = 10 T, dT = T - Tprev,
// e += (dT L4) 0.1, ee -= dT 15 held at 0 from below, ee = 1 when L5 > 0.8,
// scene = trunc(T / 6) mod 3; 0.1 and 0.8 are 0x3DCCCCCD and 0x3F4CCCCD.
struct UpdateCase {
    const char* what;
    uint32_t pos;
    float L4, L5;
    float e, ee, Tprev;  // before the frame
    uint32_t T, t, eAfter, eeAfter;
    int scene;
};

TEST(FrameUpdate, GivesTheExactWordsOfTheRules) {
    const float above08 = FromBits(0x3F4CCCCE);  // the next float after 0.8
    const UpdateCase cases[] = {
        {"first frame", 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"first frame, flash in row 0", 0, 0, 0.9f, 0, 0, 0, 0, 0, 0, 0x3F800000, 0},
        {"one sample before scene two", 1322879, 0, 0, 0, 0, FromBits(0x40BFFFF6), 0x40BFFFF6, 0x426FFFF4, 0, 0,
         0},
        {"first sample of scene two", 1322880, 0, 0, 0, 0, 6.0f, 0x40C00000, 0x42700000, 0, 0, 1},
        {"scene three", 2645760, 0, 0, 0, 0, 12.0f, 0x41400000, 0x42F00000, 0, 0, 2},
        {"second cycle", 3968640, 0, 0, 0, 0, 18.0f, 0x41900000, 0x43340000, 0, 0, 0},
        {"end of the song, scene 6 mod 3", SONG_SAMPLES, 0, 0, 0, 0, 36.0f, 0x42100000, 0x43B40000, 0, 0, 0},
        {"e grows by 0.1 L4 per unit of T", 220480, 1.0f, 0, 0, 0, 0, 0x3F800000, 0x41200000, 0x3DCCCCCD, 0, 0},
        {"ee falls by 15 per unit of T", 13780, 0, 0, 0, 1.0f, 0, 0x3D800000, 0x3F200000, 0, 0x3D800000, 0},
        {"ee below 0 is held at 0", 22048, 0, 0, 0, 0.1f, 0, 0x3DCCCCCD, 0x3F800000, 0, 0, 0},
        {"L5 of exactly 0.8 does not flash", 22048, 0, 0.8f, 0, 0.5f, 0, 0x3DCCCCCD, 0x3F800000, 0, 0, 0},
        {"L5 one step above 0.8 flashes", 22048, 0, above08, 0, 0.5f, 0, 0x3DCCCCCD, 0x3F800000, 0, 0x3F800000, 0},
        // Rounding once per operation: a fused multiply-add gives 0x390DA71F for e.
        {"mid-song e", 497019, FromBits(0x3E3301C0), 0, FromBits(0x37E80000), FromBits(0x3F413DB2),
         FromBits(0x400FE116), 0x401045C7, 0x41B45739, 0x390DA71E, 0x3F29A436, 0},
        // ... and 0x3DC7A2CC for ee.
        {"mid-song ee", 11454, FromBits(0x3F524880), 0, FromBits(0x416A8DDD), FromBits(0x3F262683),
         FromBits(0x3C78B7B2), 0x3D54C9D4, 0x3F04FE24, 0x416A9A3C, 0x3DC7A2C8, 0},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.what);
        FrameConstants constants = {};
        constants.e = c.e;
        constants.ee = c.ee;
        FrameState state = {0.0f, c.Tprev};
        const int scene = UpdateFrame(constants, state, c.pos, c.L4, c.L5);
        EXPECT_EQ(Bits(state.T), c.T);
        EXPECT_EQ(Bits(state.Tprev), c.T);
        EXPECT_EQ(Bits(constants.t), c.t);
        EXPECT_EQ(Bits(constants.e), c.eAfter);
        EXPECT_EQ(Bits(constants.ee), c.eeAfter);
        EXPECT_EQ(scene, c.scene);
    }
}

class EnvelopeLevelsTest : public testing::Test {
protected:
    void SetUp() override {
        for (uint32_t row : {0u, 1u, 2u, ENVELOPE_ROWS - 1}) {
            EnvelopeRecord[EnvelopeRecordIndex(4, row * ENVELOPE_ROW_SAMPLES)] = 0.25f + float(row);
            EnvelopeRecord[EnvelopeRecordIndex(5, row * ENVELOPE_ROW_SAMPLES)] = 0.5f + float(row);
        }
    }
    void TearDown() override {
        std::fill(std::begin(EnvelopeRecord), std::end(EnvelopeRecord), 0.0f);
        renderedSamples.store(0);
    }
};

TEST_F(EnvelopeLevelsTest, ReadsOnlyRowsThatAreComplete) {
    struct Case {
        uint32_t rendered, pos;
        float L4, L5;
    };
    const Case cases[] = {
        {512, 0, 0.25f, 0.5f},       // row 0
        {512, 511, 1.25f, 1.5f},     // row 1, complete at 512
        {511, 511, 0.0f, 0.0f},      // row 1 one sample short
        {512, 512, 0.0f, 0.0f},      // row 2 not started
        {0, 0, 0.0f, 0.0f},          // nothing rendered
        {SONG_SAMPLES, SONG_SAMPLES - 1, float(ENVELOPE_ROWS - 1) + 0.25f, float(ENVELOPE_ROWS - 1) + 0.5f},
        {SONG_SAMPLES - 1, SONG_SAMPLES - 1, 0.0f, 0.0f},
        {0, SONG_SAMPLES, 0.0f, 0.0f},       // the spare zero row, readable at any time
        {SONG_SAMPLES, 0xFFFFFFFFu, 0.0f, 0.0f},  // far past the record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rendered " << c.rendered << " pos " << c.pos);
        renderedSamples.store(c.rendered);
        const EnvelopeLevels levels = ReadEnvelopeLevels(c.pos);
        EXPECT_EQ(levels.L4, c.L4);
        EXPECT_EQ(levels.L5, c.L5);
    }
}

TEST_F(EnvelopeLevelsTest, TheSpareRowIsReadWithoutWaitingForTheSong) {
    // A marker in the spare row shows that it, and not some other row, is read at the end.
    EnvelopeRecord[EnvelopeRecordIndex(4, SONG_SAMPLES)] = 7.0f;
    renderedSamples.store(0);
    EXPECT_EQ(ReadEnvelopeLevels(SONG_SAMPLES).L4, 7.0f);
    EXPECT_EQ(ReadEnvelopeLevels(SONG_SAMPLES + 255).L4, 7.0f);
}

}  // namespace
