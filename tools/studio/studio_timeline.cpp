/*
 * Turns a song position in samples into scene slots, capture frames, loop bounds and title text.
 * The functions keep no state: the caller passes in position, frame rate and loop, and stores what
 * comes back. Seeks and slot starts land on capture frames, while a loop's end stays a plain
 * sample position.
 */
#include "tools/studio/studio_timeline.h"

#include <algorithm>
#include <cstdio>

#include "host/music_values.h"

namespace {

// Seconds with three decimals, cut rather than rounded: given to capture --still,
// the time of a capture frame names that frame, not the next.
std::string Seconds(uint32_t pos) {
    // Widened first, since pos * 1000 no longer fits 32 bits from sample 4,294,968 on.
    const uint32_t ms = static_cast<uint32_t>(uint64_t{pos} * 1000 / SAMPLE_RATE);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%03u", ms / 1000, ms % 1000);
    return text;
}

}  // namespace

int SlotAt(uint32_t pos) { return static_cast<int>(std::min<uint32_t>(pos / SCENE_SLOT_SAMPLES, SCENE_SLOTS - 1)); }

uint32_t SlotStart(int slot, int fps) {
    return FrameAtOrAfter(static_cast<uint32_t>(slot) * SCENE_SLOT_SAMPLES, fps);
}

uint32_t LastFramePosition(int fps) { return FrameAtOrBefore(SONG_SAMPLES - 1, fps); }

uint32_t FrameAtOrBefore(uint32_t pos, int fps) { return CaptureFramePosition(CaptureFrameAtOrBefore(pos, fps), fps); }

uint32_t FrameAtOrAfter(uint32_t pos, int fps) { return CaptureFramePosition(CaptureFrameAtOrAfter(pos, fps), fps); }

uint32_t SeekBy(uint32_t pos, int64_t delta, int fps) {
    // Signed, so seeking back past the start clamps instead of wrapping: 1000 - 5000 gives -4000,
    // then 0.
    const int64_t wanted = std::clamp<int64_t>(static_cast<int64_t>(pos) + delta, 0, LastFramePosition(fps));
    return FrameAtOrBefore(static_cast<uint32_t>(wanted), fps);
}

Loop LoopOverSlot(uint32_t pos, int fps) {
    const int slot = SlotAt(pos);
    // SCENE_SLOTS is rounded up, so the last slot may be short and must end with the song.
    const uint32_t end = slot + 1 == SCENE_SLOTS ? SONG_SAMPLES : static_cast<uint32_t>(slot + 1) * SCENE_SLOT_SAMPLES;
    return {true, SlotStart(slot, fps), end};
}

uint32_t PositionInLoop(const Loop& loop, uint32_t pos) {
    // Only the end is tested: a position before the start plays on into the loop.
    return loop.on && pos >= loop.end ? loop.start : pos;
}

Loop LoopAfterJump(const Loop& loop, uint32_t pos) {
    return loop.on && (pos < loop.start || pos >= loop.end) ? Loop{} : loop;
}

std::string TitleText(uint32_t position, bool paused, double frameSeconds, const Loop& loop,
                      const std::string& problem) {
    const int slot = SlotAt(position);
    char text[200];
    // With three scenes, slot 4 reads scene 2, pass 2.
    std::snprintf(text, sizeof text, "studio %s s | scene %d, pass %d | %.0f ms", Seconds(position).c_str(),
                  slot % SCENE_COUNT + 1, slot / SCENE_COUNT + 1, frameSeconds * 1000.0);
    std::string title = text;
    if (paused) title += " | paused";
    if (loop.on) title += " | loop " + Seconds(loop.start) + "-" + Seconds(loop.end) + " s";
    if (!problem.empty()) title += " | " + problem;
    return title;
}
