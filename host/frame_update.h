// frame_update.h - the per-frame update of music time, scene time, music phase,
// flash value and scene choice.
//
// A pure function of the playback position, the two envelope levels and the
// state kept from the previous frame, so the frame loop and the capture tool
// compute the same frames. All arithmetic is single precision, one rounding per
// operation, with the exact constants of the frame loop.
#pragma once

#include <cstdint>

#include "shaders/scene_interface.h"

// The unit of the music time T: 64 ticks of 3445 samples. The song is 36 units.
constexpr uint32_t SAMPLES_PER_TIME_UNIT = 220480;

// Single-precision constants of the update.
constexpr float SCENE_TIME_PER_UNIT = 10.0f;     // t = 10 T
constexpr float PHASE_PER_LEVEL = 0.1f;          // e grows by 0.1 L4 per unit of T
constexpr float FLASH_DECAY_PER_UNIT = 15.0f;    // ee falls from 1 to 0 in 1/15 unit
constexpr float FLASH_LEVEL = 0.8f;              // L5 above it sets ee to 1

// The instruments whose envelope levels drive e (L4) and ee (L5).
constexpr uint32_t PHASE_INSTRUMENT = 4;
constexpr uint32_t FLASH_INSTRUMENT = 5;

// Kept between frames, not uploaded.
struct FrameState {
    float T;      // music time of the current frame
    float Tprev;  // music time of the previous frame
};

// Levels of instruments 4 and 5 at playback position `pos`, read from the
// EnvelopeRecord row pos / 256 only once renderedSamples shows that row complete
// (the spare zero row after the song may always be read); 0 otherwise.
struct EnvelopeLevels {
    float L4;
    float L5;
};
EnvelopeLevels ReadEnvelopeLevels(uint32_t pos);

// The same from any envelope record of the song's shape of which `rendered`
// samples are written (a copy kept while the song is rendered again).
EnvelopeLevels ReadEnvelopeLevelsFrom(const float* record, uint32_t rendered, uint32_t pos);

// Advances `constants` (t, e, ee) and `state` by one frame at playback position
// `pos` with the levels L4 and L5. Returns the scene index (of SCENE_ENTRY_POINTS):
// a new one every UNITS_PER_SCENE units of T, in turn.
int UpdateFrame(FrameConstants& constants, FrameState& state, uint32_t pos, float L4, float L5);
