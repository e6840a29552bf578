#include "host/silent_clock.h"

#include <algorithm>

#include "synth/synth.h"

namespace {

// Whole frames in `ticks` counter ticks, rounded down, without overflow for any
// run shorter than centuries.
int64_t FramesIn(int64_t ticks, int64_t ticksPerSecond) {
    return ticks / ticksPerSecond * SAMPLE_RATE + ticks % ticksPerSecond * SAMPLE_RATE / ticksPerSecond;
}

// The fewest ticks that hold `frames` whole frames.
int64_t TicksFor(int64_t frames, int64_t ticksPerSecond) {
    return (frames * ticksPerSecond + SAMPLE_RATE - 1) / SAMPLE_RATE;
}

}  // namespace

void StartSilentClock(SilentClock& clock, int64_t nowTicks, int64_t ticksPerSecond) {
    clock.ticksPerSecond = ticksPerSecond;
    clock.startTicks = nowTicks;
}

uint32_t SilentClockPosition(SilentClock& clock, int64_t nowTicks, uint32_t rendered) {
    const int64_t limit = std::min(rendered, SONG_SAMPLES);
    const int64_t played = FramesIn(std::max<int64_t>(nowTicks - clock.startTicks, 0), clock.ticksPerSecond);
    if (played <= limit) return static_cast<uint32_t>(played);
    // Held at the last rendered frame: the clock goes on from here, not from where it would have been.
    clock.startTicks = nowTicks - TicksFor(limit, clock.ticksPerSecond);
    return static_cast<uint32_t>(limit);
}
