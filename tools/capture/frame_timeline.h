// frame_timeline.h - which song position each frame of a capture shows, and
// which frames and samples a --from/--to stretch covers.
//
// Frame k at N frames per second shows playback position round(k * 44100 / N).
// Every rule here is integer arithmetic on the frame number, so a stretch
// rendered on its own has exactly the frames and samples of a whole capture.
#pragma once

#include <cstdint>
#include <string>

// CaptureFramePosition, SongFrameCount, FrameAtOrAfterSeconds: which frames a capture has.
#include "host/music_values.h"

// Frames [first, end) and the samples [firstSample, endSample) they cover.
struct FrameStretch {
    int64_t first;
    int64_t end;
    uint32_t firstSample;
    uint32_t endSample;
};

// The samples that frames [first, end) cover: from the first frame's position to
// the next frame's, the last stretch ending with the song.
FrameStretch StretchOfFrames(int64_t first, int64_t end, int fps);

// The message for a time past the last frame of a capture at `fps`:
// "--still 179.98 is after the last frame, which a 30 fps capture shows at 179.967 s".
std::string AfterTheLastFrame(const char* option, double seconds, int fps);

// The stretch of --from/--to (either may be absent). Fails with a reason when it
// holds no frame.
bool PlanStretch(bool hasFrom, double fromSeconds, bool hasTo, double toSeconds, int fps,
                 FrameStretch& stretch, std::string& error);
