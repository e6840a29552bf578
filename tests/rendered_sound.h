// rendered_sound.h - a whole song rendered in this process, for tests that
// compare one render with another.
//
//     const std::vector<float> before = RenderedSound(BuiltInSong);
#pragma once

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "synth/synth.h"

// The SoundBuffer of `song` rendered from the start: stereo frames, left first.
inline std::vector<float> RenderedSound(const SongData& song) {
    ResetSynth();
    std::string error;
    EXPECT_TRUE(UseSong(song, &error)) << error;
    EXPECT_EQ(RenderSong(SoundBuffer), 0u);
    return std::vector<float>(std::begin(SoundBuffer), std::end(SoundBuffer));
}
