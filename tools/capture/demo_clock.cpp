#include "tools/capture/demo_clock.h"

#include "synth/synth.h"
#include "tools/capture/soundtrack.h"

DemoClock StartDemoClock(int width, int height, int fps) {
    return {StartMusicValues(width, height, fps), 0, 0};
}

bool StepDemoClockTo(DemoClock& clock, int64_t frame, const std::function<bool()>& stopRequested) {
    if (frame < clock.nextFrame) return true;
    if (!WaitForSoundtrack(SamplesNeededFor(frame, clock.fps), stopRequested)) return false;
    clock.position = CaptureFramePosition(frame, clock.fps);
    // At a frame's own position the values are that frame's, so they are kept as
    // the clock's constants.
    const EnvelopeSource envelope{EnvelopeRecord, renderedSamples.load(std::memory_order_acquire)};
    clock.scene = MusicValuesAt(clock, envelope, clock.position, clock.constants);
    return true;
}
