// frame_update.h - the per-frame update of music time, scene time, music phase,
// flash value and scene choice.
//
// A pure function of the playback position, the two envelope levels and the
// state kept from the previous frame, so the frame loop and the capture tool
// compute the same frames. All arithmetic is single precision, one rounding per
// operation, with the exact constants of the frame loop.
#pragma once

#include <cstdint>

constexpr uint32_t SAMPLES_PER_TIME_UNIT = 220480;  // 64 ticks; the song is 36 units

// The 32 bytes uploaded whole to the compute constant buffer every frame.
struct FrameConstants {
    float t;     // scene time, 10 * T
    float x;     // width in pixels
    float y;     // height in pixels
    float e;     // music phase: 0.1 * integral of instrument 4's level over T
    float ee;    // flash value: 1 on instrument 5's peaks, decays to 0
    uint32_t spare[3];
};
static_assert(sizeof(FrameConstants) == 32, "FrameConstants is uploaded as 32 bytes");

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

// Advances `constants` (t, e, ee) and `state` by one frame at playback position
// `pos` with the levels L4 and L5. Returns the scene index 0, 1 or 2 (P1, P2, P3).
int UpdateFrame(FrameConstants& constants, FrameState& state, uint32_t pos, float L4, float L5);
