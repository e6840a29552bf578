// The sequencer and the render loop, on small hand-made songs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "synth/render.h"
#include "synth/synth_memory.h"
#include "synth/units.h"
#include "tests/synth_test_song.h"

namespace {

class SynthRender : public ::testing::Test {
protected:
    void SetUp() override { ResetSynth(); }
    void TearDown() override { ResetSynth(); }

    void Use(TestSong& s) {
        std::string error;
        ASSERT_TRUE(UseSong(s.Data(), &error)) << error;
    }

    // Renders song samples up to (not including) `end`, from where the last call stopped.
    void RenderTo(uint32_t end) {
        RenderSamples(SoundBuffer, renderedSamples.load(std::memory_order_acquire), end);
    }

    const InstrumentWorkspace& w(uint32_t i) { return Synth.instruments[i]; }
    static float Recorded(uint32_t instrument, uint32_t position) {
        return EnvelopeRecord[EnvelopeRecordIndex(instrument, position)];
    }
    int32_t State(uint32_t i) { return w(i).units[0].slots[0].i; }
    float Level(uint32_t i) { return w(i).units[0].slots[1].f; }

    TestSong song;
};

constexpr uint32_t TICK = SAMPLES_PER_TICK;

TEST_F(SynthRender, NoteStatesFollowThePatternRows) {
    // Instant attack to a sustain of 1, release by 2^-12 per sample (4096 samples to 0).
    song.programs[0] = {Env(0, 0, 128, 64, 128), Pan(), Out(128, 0)};
    song.SetPattern(1, {60, 1, 0, 1, 1, 200, 70, 1});
    song.lists[0] = 1;
    Use(song);

    RenderTo(1);  // tick 0: note 60
    EXPECT_EQ(w(0).releaseCount, 0);
    EXPECT_EQ(w(0).note, 60);
    EXPECT_EQ(Level(0), 1.0f);
    for (uint32_t i = 1; i < INSTRUMENT_COUNT; ++i) {  // a release row at tick 0: released from the start
        EXPECT_EQ(w(i).releaseCount, 1) << i;
        EXPECT_EQ(State(i), ENV_OFF) << i;
        EXPECT_EQ(Level(i), 0.0f) << i;
    }

    RenderTo(2 * TICK);  // tick 1 holds
    EXPECT_EQ(w(0).note, 60);
    EXPECT_EQ(State(0), ENV_SUSTAIN);

    RenderTo(2 * TICK + 1);  // tick 2 releases: releasing
    EXPECT_EQ(w(0).releaseCount, 1);
    EXPECT_EQ(w(0).note, 60);
    EXPECT_EQ(Level(0), 1.0f - 0x1p-12f);

    RenderTo(2 * TICK + 4095);  // one step short of 0
    EXPECT_EQ(w(0).note, 60);
    EXPECT_EQ(State(0), ENV_RELEASE);
    RenderTo(2 * TICK + 4096);  // reaches 0: released, the note is cleared in the same sample
    EXPECT_EQ(State(0), ENV_OFF);
    EXPECT_EQ(w(0).note, 0);
    EXPECT_EQ(Recorded(0, 2 * TICK + 4095), 0.0f);

    RenderTo(5 * TICK + 1);  // tick 5: row byte 200 is another release, not a note
    EXPECT_EQ(w(0).releaseCount, 2);
    EXPECT_EQ(w(0).note, 0);

    RenderTo(6 * TICK);
    EXPECT_EQ(SoundBuffer[2 * (6 * TICK - 1)], 0.0f);
    RenderTo(6 * TICK + 1);  // tick 6: note 70 restarts everything
    EXPECT_EQ(w(0).releaseCount, 0);
    EXPECT_EQ(w(0).note, 70);
    EXPECT_EQ(Level(0), 1.0f);
    EXPECT_EQ(SoundBuffer[2 * 6 * TICK], 0.5f);  // frame 6 * TICK is the first after the row
}

TEST_F(SynthRender, NoteRowClearsTheUnitsButNotTheOutputSlots) {
    song.SetPattern(1, {60});
    song.lists[2 * PATTERN_LIST_LENGTH] = 1;
    Use(song);
    InstrumentWorkspace& w2 = Synth.instruments[2];
    w2.releaseCount = 3;
    w2.units[47].slots[8].f = 5.0f;
    w2.mainLeft.f = 0.5f;
    w2.auxRight.f = -0.5f;
    ApplyPatternRow(2, 0);
    EXPECT_EQ(w2.releaseCount, 0);
    EXPECT_EQ(w2.note, 60);
    EXPECT_EQ(w2.units[47].slots[8].f, 0.0f);
    EXPECT_EQ(w2.mainLeft.f, 0.5f);
    EXPECT_EQ(w2.auxRight.f, -0.5f);
    ApplyPatternRow(2, 1);  // release
    EXPECT_EQ(w2.releaseCount, 1);
    EXPECT_EQ(w2.note, 60);
}

TEST_F(SynthRender, RenderedSamplesCoversOnlyCompleteEnvelopeRows) {
    song.programs[3] = {Env(64, 0, 128, 0, 128), Op(1)};  // level (s + 1) * 2^-12 after sample s
    song.SetPattern(1, {60});
    song.lists[3 * PATTERN_LIST_LENGTH] = 1;
    Use(song);

    RenderTo(255);
    EXPECT_EQ(renderedSamples.load(), 255u);  // row 0 not complete yet
    RenderTo(256);
    EXPECT_EQ(renderedSamples.load(), 256u);
    const float row0Level = 256 * 0x1p-12f;
    EXPECT_EQ(EnvelopeRecord[6], row0Level);
    RenderTo(300);
    EXPECT_EQ(renderedSamples.load(), 300u);
    EXPECT_EQ(EnvelopeRecord[6], row0Level);  // a complete row is never written again
    EXPECT_EQ(EnvelopeRecord[ENVELOPE_ROW_WORDS + 6], 300 * 0x1p-12f);  // row 1: latest sample
    for (uint32_t word = 0; word < 2 * ENVELOPE_ROW_WORDS; ++word) {
        if (word % 2 == 1 || word % ENVELOPE_ROW_WORDS >= 16) {
            EXPECT_EQ(EnvelopeRecord[word], 0.0f) << word;
        }
    }
    EXPECT_EQ(Recorded(3, 255), row0Level);
}

TEST_F(SynthRender, RendersTheWholeSongToItsLastFrame) {
    // Instrument 0 holds one note all song; the last block's pattern releases on its last row.
    song.programs[0] = {Env(0, 0, 128, 64, 128), Pan(), Out(128, 0)};
    song.SetPattern(1, {60, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    song.SetPattern(2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0});
    song.SetPattern(3, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    song.lists[0] = 1;
    for (uint32_t b = 1; b < PATTERN_LIST_LENGTH - 1; ++b) song.lists[b] = 3;  // holds
    song.lists[PATTERN_LIST_LENGTH - 1] = 2;
    Use(song);

    EXPECT_EQ(RenderSong(SoundBuffer), 0u);
    EXPECT_EQ(renderedSamples.load(), SONG_SAMPLES);
    EXPECT_EQ(SoundBuffer[0], 0.5f);
    EXPECT_EQ(SoundBuffer[2 * (SONG_SAMPLES - TICK) - 1], 0.5f);
    // Tick 2303 reads entry 143, row 15: a release 3445 samples before the end.
    const float last = static_cast<float>((1.0 - TICK * 0x1p-12) * 0.5);
    EXPECT_EQ(SoundBuffer[2 * SONG_SAMPLES - 2], last);
    EXPECT_EQ(SoundBuffer[2 * SONG_SAMPLES - 1], last);
    EXPECT_EQ(Recorded(0, SONG_SAMPLES - 1), static_cast<float>(1.0 - TICK * 0x1p-12));
    EXPECT_EQ(Recorded(0, SONG_SAMPLES), 0.0f);  // the spare row
}

TEST_F(SynthRender, StoresModulateTheInputsOfTheUnitsTheyTarget) {
    song.programs[0] = {
        Env(0, 0, 128, 0, 64),                      // 0: level 1, gain 0.5 (+ gainMod)
        Store(128, 2),                              // 1: the envelope's output into its gainMod, for the next sample
        Store(72, 9 * 3 + OSCILLATOR_TRANSPOSE_MOD),  // 2: 0.125 times it into unit 3's pitch
        Osc(64, 64, 0, 128, 64, 128, OSC_TRISAW),   // 3
        Op(1),
        Store(96, 9 * 6 + FILTER_FREQUENCY_MOD),     // 5: 0.5 times it into unit 6's frequency
        Filter(0, 128, FILTER_LOWPASS),             // 6: frequency 0 but for the modulation
        Op(1),
    };
    song.SetPattern(1, {60, 1});
    song.lists[0] = 1;
    Use(song);
    const UnitWorkspace* units = Synth.instruments[0].units;

    RenderTo(1);  // the envelope gives 0.5
    // 0.0625 times 128: 8 semitones up
    const double step = std::exp2((60 + 8) * static_cast<double>(SEMITONE)) * NOTE_FREQ_SCALE;
    EXPECT_NEAR(units[3].slots[OSCILLATOR_PHASE].f, step, step * 1e-6);
    EXPECT_EQ(units[6].slots[FILTER_FREQUENCY_MOD].f, 0.25f);
    EXPECT_EQ(units[6].slots[FILTER_BAND].f, 0.03125f);  // f = 0.25^2 times the input 0.5

    RenderTo(2);  // with gainMod 0.5 the envelope gives 1.0
    EXPECT_EQ(units[0].slots[ENVELOPE_GAIN_MOD].f, 1.0f);
    EXPECT_EQ(units[6].slots[FILTER_FREQUENCY_MOD].f, 0.5f);
}

TEST_F(SynthRender, AStoreIntoAnEnvelopeThatIsOffMakesItReleaseFromThere) {
    song.programs[0] = {
        Env(0, 0, 128, 0, 128),                       // released: 0
        Env(0, 0, 0, 64, 128),                        // 1: released: off after sample 0, unless stored into
        Osc(64, 64, 0, 128, 64, 128, OSC_PULSE),      // +1
        Store(72, 9 * 1 + ENVELOPE_LEVEL),            // 0.125 into unit 1's level, after unit 1 has run
        Op(OPERATION_POP), Op(OPERATION_ADD_POP), Pan(), Out(128, 0),
    };
    Use(song);  // every row a release
    const UnitWorkspace& target = Synth.instruments[0].units[1];
    RenderTo(1);
    EXPECT_EQ(target.slots[ENVELOPE_STATE].i, ENV_OFF);
    EXPECT_EQ(SoundBuffer[0], 0.0f);
    for (uint32_t s = 1; s < 4; ++s) {
        RenderTo(s + 1);  // released again each sample, from the stored 0.125
        EXPECT_EQ(target.slots[ENVELOPE_STATE].i, ENV_RELEASE) << s;
        EXPECT_EQ(SoundBuffer[2 * s], static_cast<float>((0.125 - 0x1p-12) * 0.5)) << s;
    }
}

TEST_F(SynthRender, APhaseWrittenByAStoreIsTakenModuloOneCycle) {
    song.programs[0] = {
        Env(0, 0, 128, 0, 128),
        Osc(64, 64, 0, 128, 64, 128, OSC_PULSE),      // +1
        Store(16, 9 * 4 + OSCILLATOR_PHASE),          // -0.75 into unit 4's phase, before it runs
        Op(OPERATION_POP),
        Osc(64, 64, 0, 128, 64, 128, OSC_TRISAW),     // 4
        Op(OPERATION_POP), Op(OPERATION_POP),
    };
    song.SetPattern(1, {60});
    song.lists[0] = 1;
    Use(song);
    RenderTo(1);
    // (step - 0.75) + 1, by the remainder: a quarter cycle and a step.
    const float phase = Synth.instruments[0].units[4].slots[OSCILLATOR_PHASE].f;
    EXPECT_GT(phase, 0.25f);
    EXPECT_LT(phase, 0.26f);
}

TEST_F(SynthRender, ResetClearsEveryStretchRenderedSinceTheLastReset) {
    // Instrument 0 holds one note all song; the global program sends its aux
    // pair through delay lines of 5 samples.
    song.programs[0] = {Env(0, 0, 128, 64, 128), Pan(), Out(128, 64)};
    song.programs[8] = {Acc(PAIR_MAIN), Acc(PAIR_AUX), Delay(128, 128, 64, 1, 1), Op(5),
                        Delay(128, 128, 64, 1, 1), Op(5), Op(8), Out(64, 0)};
    song.SetPattern(1, {60, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    song.SetPattern(2, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    song.lists[0] = 1;
    for (uint32_t b = 1; b < PATTERN_LIST_LENGTH; ++b) song.lists[b] = 2;
    Use(song);
    const uint32_t stretches[][2] = {{0, 4}, {10 * TICK - 2, 10 * TICK + 3}, {SONG_SAMPLES - 300, SONG_SAMPLES}};
    for (const auto& s : stretches) RenderSamples(SoundBuffer, s[0], s[1]);
    for (const auto& s : stretches) ASSERT_NE(SoundBuffer[2 * (s[1] - 1)], 0.0f) << s[0];
    ASSERT_NE(EnvelopeRecord[EnvelopeRecordIndex(0, SONG_SAMPLES - 1)], 0.0f);

    ResetSynth();
    for (const auto& s : stretches)
        for (uint32_t i = 2 * s[0]; i < 2 * s[1]; ++i) ASSERT_EQ(SoundBuffer[i], 0.0f) << i / 2;
    for (const auto& s : stretches)
        for (uint32_t p = s[0]; p < s[1]; ++p) ASSERT_EQ(EnvelopeRecord[EnvelopeRecordIndex(0, p)], 0.0f) << p;
    for (uint32_t line = 0; line < 2; ++line) {
        EXPECT_EQ(Synth.delayLines[line].writeIndex, 0u);
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(Synth.delayLines[line].samples[k], 0.0f) << line << " " << k;
    }
}

TEST_F(SynthRender, FinalMixIsClamped) {
    song.programs[0] = {Env(0, 0, 128, 0, 255), Pan(), Out(255, 0)};
    song.programs[8] = {Acc(PAIR_MAIN), Out(255, 0)};
    song.SetPattern(1, {60});
    song.lists[0] = 1;
    Use(song);
    RenderTo(1);
    EXPECT_GT(w(GLOBAL_INSTRUMENT).mainLeft.f, 1.0f);
    EXPECT_EQ(SoundBuffer[0], 1.0f);
    EXPECT_EQ(SoundBuffer[1], 1.0f);
}

TEST_F(SynthRender, RendersTheSameBitsTwiceAndResetClearsWhatItUsed) {
    song.programs[0] = {Env(0, 64, 64, 64, 128),       Osc(64, 64, 0, 64, 64, 128, OSC_NOISE),
                        Filter(40, 64, FILTER_LOWPASS), Op(3),
                        Store(100, 9 * 1 + 1),         Delay(100, 100, 100, 1, 3),
                        Pan(),                          Out(64, 64)};
    song.programs[8] = {Acc(PAIR_AUX), Delay(64, 128, 120, 2, 2), Op(5), Delay(64, 128, 120, 1, 1), Op(5),
                        Acc(PAIR_MAIN), Op(8), Out(64, 0)};
    song.SetPattern(1, {60, 1, 1, 0, 1, 72});
    song.lists[0] = 1;
    Use(song);

    const uint32_t n = 5 * TICK;
    RenderTo(n);
    std::vector<float> first(SoundBuffer, SoundBuffer + 2 * n);
    std::vector<float> firstRecord(EnvelopeRecord, EnvelopeRecord + ENVELOPE_ROWS * ENVELOPE_ROW_WORDS);
    bool anySound = false;
    for (float v : first) anySound |= v != 0.0f;
    EXPECT_TRUE(anySound);

    ResetSynth();
    EXPECT_EQ(renderedSamples.load(), 0u);
    EXPECT_EQ(SynthConstants.randomSeed, 1u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(Synth.instruments);
    for (size_t i = 0; i < sizeof(Synth.instruments); ++i) ASSERT_EQ(bytes[i], 0) << i;
    for (uint32_t line = 0; line < 6; ++line) {
        EXPECT_EQ(Synth.delayLines[line].writeIndex, 0u);
        for (uint32_t k = 0; k < 16; ++k) ASSERT_EQ(Synth.delayLines[line].samples[k], 0.0f);
    }
    for (uint32_t i = 0; i < 2 * n; ++i) ASSERT_EQ(SoundBuffer[i], 0.0f) << i;

    RenderTo(n);
    EXPECT_EQ(std::memcmp(first.data(), SoundBuffer, first.size() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(firstRecord.data(), EnvelopeRecord, firstRecord.size() * sizeof(float)), 0);
}

}  // namespace
