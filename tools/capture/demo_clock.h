// demo_clock.h - the demo's per-frame update driven by frame numbers instead of
// the audio device: frame k sits at song position round(k * 44100 / fps), and
// music phase and flash are integrated over every frame from frame 0, exactly
// as the frame loop does at that frame rate.
#pragma once

#include <cstdint>
#include <functional>

#include "host/frame_update.h"

struct DemoClock {
    FrameConstants constants;
    FrameState state;
    int fps;
    int64_t nextFrame;  // the frame the next step computes
    uint32_t position;  // song position of the last frame stepped
    int scene;          // scene index (0, 1, 2) of the last frame stepped
};

DemoClock StartDemoClock(int width, int height, int fps);

// Steps frames up to and including `frame` (which must not be behind the
// clock), waiting for the song where its envelope rows are not rendered yet.
// Returns false, with the clock where it got to, when `stopRequested` says so
// during such a wait.
bool StepDemoClockTo(DemoClock& clock, int64_t frame, const std::function<bool()>& stopRequested);

// The song samples that stepping to `frame` needs rendered first.
uint32_t SamplesNeededFor(int64_t frame, int fps);

// The scene index the frame loop picks at the song position of scene time t.
int SceneOfSceneTime(float sceneTime);
