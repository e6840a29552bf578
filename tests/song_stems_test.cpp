// Stems: each instrument alone, the others silent, and the eight of them adding
// up to the mix, the final clamp aside, within the rounding of float memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "song/song.h"
#include "song/song_stems.h"
#include "synth/synth.h"
#include "tests/rendered_sound.h"

namespace {

// How far the stems' sum is from the mix, over the samples that no clamp touched.
struct SumError {
    double largest = 0;   // the largest difference, in full scale
    double rms = 0;       // root mean square of the differences
    size_t compared = 0;  // samples (left and right counted apart)
    size_t clamped = 0;   // samples left out: the mix or a stem at full scale
};

TEST(SongStems, TheEightStemsAddUpToTheMix) {
    const std::vector<float> mix = RenderedSound(BuiltInSong);
    std::vector<double> sum(mix.size(), 0.0);
    std::vector<bool> clamped(mix.size(), false);
    for (uint32_t i = 0; i < INSTRUMENT_COUNT; ++i) {
        const SongFile stem = StemSong(BuiltInSong, i);
        const std::vector<float> alone = RenderedSound(stem.song);
        double energy = 0;
        for (size_t k = 0; k < alone.size(); ++k) {
            sum[k] += alone[k];
            clamped[k] = clamped[k] || std::fabs(alone[k]) >= 1.0f;
            energy += double{alone[k]} * alone[k];
        }
        EXPECT_GT(energy, 0.0) << "instrument " << i << " is silent on its own";
    }
    SumError e;
    double squares = 0;
    for (size_t k = 0; k < mix.size(); ++k) {
        if (clamped[k] || std::fabs(mix[k]) >= 1.0f) {
            ++e.clamped;
            continue;
        }
        const double d = std::fabs(sum[k] - mix[k]);
        e.largest = std::max(e.largest, d);
        squares += d * d;
        ++e.compared;
    }
    e.rms = std::sqrt(squares / static_cast<double>(e.compared));
    std::printf("stems' sum against the mix: largest difference %.3g, rms %.3g, over %zu samples (%zu at full scale "
                "left out)\n", e.largest, e.rms, e.compared, e.clamped);
    EXPECT_GT(e.compared, mix.size() * 9 / 10) << "the comparison leaves too much out to say anything";
    // The stems and the mix each round the global instrument's memory and
    // their last values to floats: a few units in the last place at full scale.
    EXPECT_LE(e.largest, 4 * 0x1p-24);
    EXPECT_LE(e.rms, 0x1p-24);
}

}  // namespace
