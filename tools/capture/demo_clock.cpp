#include "tools/capture/demo_clock.h"

#include <cmath>

#include "synth/synth.h"
#include "tools/capture/soundtrack.h"

DemoClock StartDemoClock(int width, int height, int fps) {
    return {StartMusicValues(width, height, fps), 0, 0};
}

uint32_t SamplesNeededFor(int64_t frame, int fps) {
    // Every sample of an envelope row writes the row's words, so the word the
    // frame reads is final only once the last sample of its row is rendered.
    const size_t row = EnvelopeRecordIndex(0, CaptureFramePosition(frame, fps)) / ENVELOPE_ROW_WORDS;
    return static_cast<uint32_t>((row + 1) * ENVELOPE_ROW_SAMPLES);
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

int SceneOfSceneTime(float sceneTime) {
    // The frame loop picks the scene from the position; use the position of this
    // scene time (t = 10 * pos / SAMPLES_PER_TIME_UNIT) and let it decide.
    const double pos = std::round(static_cast<double>(sceneTime) * SAMPLES_PER_TIME_UNIT / 10.0);
    const uint32_t clamped = pos < 4294967295.0 ? static_cast<uint32_t>(pos) : 4294967295u;
    FrameConstants scratch{};
    FrameState state{};
    return UpdateFrame(scratch, state, clamped, 0.0f, 0.0f);
}
