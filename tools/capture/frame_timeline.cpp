/*
 * Turns times in seconds into a half-open range of frames and the samples it covers, refusing a
 * range without frames. At 30 fps, --from 1 --to 2 gives frames 30 to 59.
 */
#include "tools/capture/frame_timeline.h"

#include <algorithm>
#include <cstdio>

#include "base/exit_status.h"
#include "synth/synth.h"

FrameStretch StretchOfFrames(int64_t first, int64_t end, int fps) {
    // The end is the next frame's position, so adjoining stretches share a boundary without gap or
    // overlap.
    FrameStretch s{first, end, CaptureFramePosition(first, fps), CaptureFramePosition(end, fps)};
    s.firstSample = std::min(s.firstSample, SONG_SAMPLES);
    s.endSample = std::min(s.endSample, SONG_SAMPLES);
    return s;
}

std::string AfterTheLastFrame(const char* option, double seconds, int fps) {
    char text[200];
    // Frames count from 0: with 5400 of them at 30 fps the last shows at 5399 / 30 = 179.967 s.
    std::snprintf(text, sizeof text,
                  "%s %g is after the last frame, which a %d fps capture shows at %.3f s", option,
                  seconds, fps, static_cast<double>(SongFrameCount(fps) - 1) / fps);
    return text;
}

bool PlanStretch(bool hasFrom, double fromSeconds, bool hasTo, double toSeconds, int fps,
                 FrameStretch& stretch, std::string& error) {
    const int64_t total = SongFrameCount(fps);
    const int64_t first = hasFrom ? FrameAtOrAfterSeconds(fromSeconds, fps) : 0;
    const int64_t end = hasTo ? std::min(total, FrameAtOrAfterSeconds(toSeconds, fps)) : total;
    char text[160];
    // Tested first, because end never exceeds total and the checks below would also match.
    if (first >= total) return Refuse(error, AfterTheLastFrame("--from", fromSeconds, fps));
    if (first >= end && !hasFrom) {
        std::snprintf(text, sizeof text, "--to %g leaves no frame: the first one is at 0 s",
                      toSeconds);
        return Refuse(error, text);
    }
    // Both times can round up to one frame: 1.01 and 1.02 at 30 fps both give 31.
    if (first >= end) {
        std::snprintf(text, sizeof text, "--from %g --to %g holds no frame at %d fps",
                      fromSeconds, toSeconds, fps);
        return Refuse(error, text);
    }
    stretch = StretchOfFrames(first, end, fps);
    return true;
}
