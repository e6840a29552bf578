// music_values.h - the frame constants and scene that a capture shows at a song
// position, for a player that jumps around the song.
//
// The frame loop integrates the music phase e and the flash ee over the frames
// it happens to draw, so after a jump they would depend on the path taken. A
// capture integrates them over its own frames instead, frame k at position
// round(k * 44100 / fps), from frame 0 on. MusicValuesAt does the same: the
// values of the last capture frame at or before the position, then one more
// step of the frame update to the position itself. At a capture frame's own
// position that step changes nothing, so the picture is the capture's still.
//
//     MusicValues values = StartMusicValues(width, height, CAPTURE_FRAME_RATE);
//     FrameConstants constants;
//     int scene = MusicValuesAt(values, {EnvelopeRecord, rendered}, pos, constants);
#pragma once

#include <cstdint>

#include "host/frame_update.h"

// The frame rate of a capture unless it is given another.
constexpr int CAPTURE_FRAME_RATE = 30;

// Song position of capture frame `frame` at `fps`: round(frame * 44100 / fps), halves up.
uint32_t CaptureFramePosition(int64_t frame, int fps);
// The last capture frame at or before `pos`, and the first at or after it.
int64_t CaptureFrameAtOrBefore(uint32_t pos, int fps);
int64_t CaptureFrameAtOrAfter(uint32_t pos, int fps);

// Number of frames of a whole capture: those whose position is inside the song.
int64_t SongFrameCount(int fps);

// First frame whose time k / fps is at or after `seconds`. Times typed in
// decimal (0.1 s at 30 fps) land on the frame they name, not one later.
int64_t FrameAtOrAfterSeconds(double seconds, int fps);

// The latest start, in whole milliseconds, that still lands on the song's last
// frame (179966 at 30 fps, whose last frame is at 179.9667 s): a time that can
// be offered as "the last start allowed" and is taken when given back.
int64_t LatestStartMilliseconds(int fps);

// The song samples that must be rendered before frame `frame` can be computed:
// up to the end of the envelope row it reads.
uint32_t SamplesNeededFor(int64_t frame, int fps);

// The scene index the frame loop picks at the song position of scene time t.
int SceneOfSceneTime(float sceneTime);

// An envelope record and how many of its samples are written.
struct EnvelopeSource {
    const float* record;
    uint32_t rendered;
};

// Integrated values, kept between calls so that playing on costs a few steps.
struct MusicValues {
    int fps;
    FrameConstants constants;  // after frame nextFrame - 1
    FrameState state;
    int64_t nextFrame;         // the frame the next step computes
};

MusicValues StartMusicValues(int width, int height, int fps);

// Fills `constants` for position `pos` and returns the scene index. Frames whose
// envelope rows are not written yet are not integrated (nor kept): their values
// follow once the song has been rendered that far.
int MusicValuesAt(MusicValues& values, const EnvelopeSource& envelope, uint32_t pos, FrameConstants& constants);
