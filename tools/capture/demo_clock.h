// demo_clock.h - the music values of a capture's frames (host/music_values.h),
// stepped frame by frame as the capture renders them, waiting for the song where
// the envelope rows a frame reads are not rendered yet.
#pragma once

#include <cstdint>
#include <functional>

#include "host/music_values.h"

struct DemoClock : MusicValues {
    uint32_t position;  // song position of the last frame stepped
    int scene;          // scene index (0, 1, 2) of the last frame stepped
};

DemoClock StartDemoClock(int width, int height, int fps);

// Steps frames up to and including `frame` (which must not be behind the
// clock), waiting for the song first. Returns false, with the clock as it was,
// when `stopRequested` says so during that wait.
bool StepDemoClockTo(DemoClock& clock, int64_t frame, const std::function<bool()>& stopRequested);
