#include "host/music_values.h"

#include <cmath>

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

int64_t SongFrameCount(int fps) { return CaptureFrameAtOrAfter(SONG_SAMPLES, fps); }

int64_t FrameAtOrAfterSeconds(double seconds, int fps) {
    // A millionth of a frame absorbs the error of decimal times in binary.
    const double frame = std::ceil(seconds * fps - 1e-6);
    if (!(frame < 1e15)) return static_cast<int64_t>(1e15);  // far past any song
    return frame < 0.0 ? 0 : static_cast<int64_t>(frame);
}

int64_t LatestStartMilliseconds(int fps) {
    // Rounded down, so the time is not past the last frame; a frame lasts more
    // than a millisecond, so it is not before it either.
    return (SongFrameCount(fps) - 1) * 1000 / fps;
}

uint32_t SamplesNeededFor(int64_t frame, int fps) {
    // Every sample of an envelope row writes the row's words, so the word the
    // frame reads is final only once the last sample of its row is rendered.
    const size_t row = EnvelopeRecordIndex(0, CaptureFramePosition(frame, fps)) / ENVELOPE_ROW_WORDS;
    return static_cast<uint32_t>((row + 1) * ENVELOPE_ROW_SAMPLES);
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
