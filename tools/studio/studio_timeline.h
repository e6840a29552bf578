// studio_timeline.h - where the studio's keys take the song, and what its
// window title says.
//
// Every place a key takes the song to is the position of a capture frame
// (host/music_values.h), so a paused picture is the capture's still at the
// title's time. The song is a row of scene slots, one scene's UNITS_PER_SCENE
// time units each (six: P1, P2, P3, then the three again through the fish-eye
// lens), the last one ending with the song.
#pragma once

#include <cstdint>
#include <string>

#include "host/frame_update.h"
#include "synth/synth.h"

constexpr uint32_t SCENE_SLOT_SAMPLES = UNITS_PER_SCENE * SAMPLES_PER_TIME_UNIT;  // 1,322,880: about 30 s
constexpr int SCENE_SLOTS = static_cast<int>((SONG_SAMPLES + SCENE_SLOT_SAMPLES - 1) / SCENE_SLOT_SAMPLES);
// Keys 1 to 9 at most take the song to a slot's start.
static_assert(SCENE_SLOTS <= 9, "a key for each scene slot's start");
constexpr uint32_t SHORT_SEEK_SAMPLES = 5 * SAMPLE_RATE;
constexpr uint32_t LONG_SEEK_SAMPLES = 30 * SAMPLE_RATE;  // about one scene

// The slot (0..SCENE_SLOTS - 1) that position `pos` shows; the song's end belongs to the last.
int SlotAt(uint32_t pos);

// The first capture frame of slot `slot`: the first picture a capture shows of it.
uint32_t SlotStart(int slot, int fps);

// The last capture frame inside the song: as far as a seek goes.
uint32_t LastFramePosition(int fps);

// The capture frame at or before `pos + delta` (a negative delta seeks back),
// kept between the song's start and its last frame.
uint32_t SeekBy(uint32_t pos, int64_t delta, int fps);

// The capture frame at or before `pos`, where a pause holds the picture.
uint32_t FrameAtOrBefore(uint32_t pos, int fps);

uint32_t FrameAtOrAfter(uint32_t pos, int fps);

// A stretch of the song played over and over: [start, end).
struct Loop {
    bool on;
    uint32_t start;
    uint32_t end;
};

Loop LoopOverSlot(uint32_t pos, int fps);

// Where playing on from `pos` goes next: the loop's start once `pos` has reached
// its end, otherwise `pos` itself.
uint32_t PositionInLoop(const Loop& loop, uint32_t pos);

// The loop after a key's jump to `pos`: kept while `pos` is inside it, ended
// by a jump anywhere else (a scene's start, Home, a seek past either end).
Loop LoopAfterJump(const Loop& loop, uint32_t pos);

// "studio 100.500 s | scene 1, pass 2 | 41 ms | paused | loop 90.000-119.995 s | <problem>": the
// song at `position`, how long the last frame took, and the last reload's trouble ("" for none).
// Times are cut to the millisecond, so `capture --still` at the time shown for a paused picture
// renders that picture.
std::string TitleText(uint32_t position, bool paused, double frameSeconds, const Loop& loop,
                      const std::string& problem);
