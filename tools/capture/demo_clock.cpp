#include "tools/capture/demo_clock.h"

#include <cmath>

#include "synth/synth.h"
#include "tools/capture/frame_timeline.h"
#include "tools/capture/soundtrack.h"

DemoClock StartDemoClock(int width, int height, int fps) {
    DemoClock clock{};
    clock.constants.x = static_cast<float>(width);
    clock.constants.y = static_cast<float>(height);
    clock.fps = fps;
    return clock;
}

uint32_t SamplesNeededFor(int64_t frame, int fps) {
    // Every sample of an envelope row writes the row's words, so the word the
    // frame reads is final only once the last sample of its row is rendered.
    const size_t row = EnvelopeRecordIndex(0, CaptureFramePosition(frame, fps)) / ENVELOPE_ROW_WORDS;
    return static_cast<uint32_t>((row + 1) * ENVELOPE_ROW_SAMPLES);
}

bool StepDemoClockTo(DemoClock& clock, int64_t frame, const std::function<bool()>& stopRequested) {
    while (clock.nextFrame <= frame) {
        const uint32_t pos = CaptureFramePosition(clock.nextFrame, clock.fps);
        if (!WaitForSoundtrack(SamplesNeededFor(clock.nextFrame, clock.fps), stopRequested))
            return false;
        const EnvelopeLevels levels = ReadEnvelopeLevels(pos);
        clock.scene = UpdateFrame(clock.constants, clock.state, pos, levels.L4, levels.L5);
        clock.position = pos;
        ++clock.nextFrame;
    }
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
