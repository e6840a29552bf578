#include "host/music_values.h"

#include "synth/synth.h"

uint32_t CaptureFramePosition(int64_t frame, int fps) {
    // round(frame * R / fps) = floor((2 * frame * R + fps) / (2 * fps))
    const int64_t twice = 2 * frame * static_cast<int64_t>(SAMPLE_RATE) + fps;
    return static_cast<uint32_t>(twice / (2 * static_cast<int64_t>(fps)));
}

int64_t CaptureFrameAtOrBefore(uint32_t pos, int fps) {
    int64_t k = static_cast<int64_t>(pos) * fps / SAMPLE_RATE;  // within one frame of the answer
    while (CaptureFramePosition(k + 1, fps) <= pos) ++k;
    while (k > 0 && CaptureFramePosition(k, fps) > pos) --k;
    return k;
}

int64_t CaptureFrameAtOrAfter(uint32_t pos, int fps) {
    const int64_t k = CaptureFrameAtOrBefore(pos, fps);
    return CaptureFramePosition(k, fps) == pos ? k : k + 1;
}

MusicValues StartMusicValues(int width, int height, int fps) {
    MusicValues values{};
    values.fps = fps;
    values.constants.x = static_cast<float>(width);
    values.constants.y = static_cast<float>(height);
    return values;
}

int MusicValuesAt(MusicValues& values, const EnvelopeSource& envelope, uint32_t pos, FrameConstants& constants) {
    const int64_t frame = CaptureFrameAtOrBefore(pos, values.fps);
    if (frame < values.nextFrame - 1) {  // behind the kept values: integrate again from frame 0
        values = StartMusicValues(static_cast<int>(values.constants.x), static_cast<int>(values.constants.y),
                                  values.fps);
    }
    while (values.nextFrame <= frame) {
        const uint32_t at = CaptureFramePosition(values.nextFrame, values.fps);
        const uint32_t row = at / ENVELOPE_ROW_SAMPLES;
        if (row < ENVELOPE_ROWS && envelope.rendered < ENVELOPE_ROW_SAMPLES * (row + 1)) break;  // not rendered yet
        const EnvelopeLevels levels = ReadEnvelopeLevelsFrom(envelope.record, envelope.rendered, at);
        UpdateFrame(values.constants, values.state, at, levels.L4, levels.L5);
        ++values.nextFrame;
    }
    constants = values.constants;
    FrameState state = values.state;
    const EnvelopeLevels levels = ReadEnvelopeLevelsFrom(envelope.record, envelope.rendered, pos);
    return UpdateFrame(constants, state, pos, levels.L4, levels.L5);
}
