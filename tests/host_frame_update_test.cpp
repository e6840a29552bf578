// The per-frame update: music time, scene time, e, ee and the scene pick, and
// the envelope levels it reads.
#include <gtest/gtest.h>

#include <cmath>

#include "host/frame_update.h"
#include "synth/synth.h"

namespace {

// Constants before the frame: only e and ee carry over.
FrameConstants With(float e, float ee) {
    FrameConstants c = {};
    c.e = e;
    c.ee = ee;
    return c;
}

struct UpdateCase {
    const char* what;
    uint32_t pos;
    float L4, L5;
    FrameConstants before;  // only e and ee matter
    float Tprev;
    float t, e, ee;         // expected
    int scene;
};

TEST(FrameUpdate, FollowsThePositionAndTheLevels) {
    const float justAbove08 = std::nextafter(0.8f, 1.0f);
    const UpdateCase cases[] = {
        {"first frame", 0, 0.5f, 0.0f, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0},
        {"first frame, flash in row 0", 0, 0.0f, 0.9f, {}, 0.0f, 0.0f, 0.0f, 1.0f, 0},
        {"one sample before scene two", 1322879, 0.0f, 0.0f, {}, 1322879.0f / 220480.0f, 59.9999542f, 0.0f,
         0.0f, 0},
        {"first sample of scene two", 1322880, 0.0f, 0.0f, {}, 6.0f, 60.0f, 0.0f, 0.0f, 1},
        {"scene three", 2645760, 0.0f, 0.0f, {}, 12.0f, 120.0f, 0.0f, 0.0f, 2},
        {"second cycle", 3968640, 0.0f, 0.0f, {}, 18.0f, 180.0f, 0.0f, 0.0f, 0},
        {"e integrates L4 over T", 220480, 0.5f, 0.0f, With(1.0f, 0), 0.0f, 10.0f, 1.05f, 0.0f, 0},
        {"L5 exactly 0.8 does not flash", 22048, 0.0f, 0.8f, With(0, 0.5f), 0.0f, 1.0f, 0.0f, 0.0f, 0},
        {"L5 just above 0.8 flashes", 22048, 0.0f, justAbove08, With(0, 0.5f), 0.0f, 1.0f, 0.0f, 1.0f, 0},
        {"ee decays", 2205, 0.0f, 0.0f, With(0, 1.0f), 0.0f, 0.100009069f, 0.0f, 0.849986434f, 0},
        {"ee below 0 is held at 0", 22048, 0.0f, 0.0f, With(0, 0.1f), 0.0f, 1.0f, 0.0f, 0.0f, 0},
        {"ee stays 0 while time stands still", 5000, 0.0f, 0.0f, {}, 5000.0f / 220480.0f, 0.226777941f, 0.0f,
         0.0f, 0},
        {"end of the song picks P1", SONG_SAMPLES, 0.0f, 0.0f, {}, 35.99f, 360.0f, 0.0f, 0.0f, 0},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.what);
        FrameConstants constants = c.before;
        FrameState state = {0.0f, c.Tprev};
        const int scene = UpdateFrame(constants, state, c.pos, c.L4, c.L5);
        EXPECT_FLOAT_EQ(constants.t, c.t);
        EXPECT_FLOAT_EQ(constants.e, c.e);
        EXPECT_FLOAT_EQ(constants.ee, c.ee);
        EXPECT_EQ(scene, c.scene);
        EXPECT_EQ(state.Tprev, state.T);
        EXPECT_EQ(state.T * 10.0f, constants.t);
    }
}

class EnvelopeLevelsTest : public testing::Test {
protected:
    void SetUp() override {
        for (uint32_t row : {0u, 1u, 2u, ENVELOPE_ROWS - 1}) {
            EnvelopeRecord[row * ENVELOPE_ROW_WORDS + 8] = 0.25f + float(row);
            EnvelopeRecord[row * ENVELOPE_ROW_WORDS + 10] = 0.5f + float(row);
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
    EnvelopeRecord[ENVELOPE_ROWS * ENVELOPE_ROW_WORDS + 8] = 7.0f;
    renderedSamples.store(0);
    EXPECT_EQ(ReadEnvelopeLevels(SONG_SAMPLES).L4, 7.0f);
    EXPECT_EQ(ReadEnvelopeLevels(SONG_SAMPLES + 255).L4, 7.0f);
}

}  // namespace
