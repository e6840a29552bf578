// silent_clock.h - the playback position of a song that plays on no device.
//
// Where no wave-out device can be opened, the song "plays" on the performance
// counter instead, so the picture still follows the music and the run still
// ends with the song. The position advances SAMPLE_RATE frames a second from
// the start, but, as a device would, it holds at the last frame the
// synthesizer has rendered and goes on from there once more is rendered; it
// never passes SONG_SAMPLES.
//
//     SilentClock clock;
//     StartSilentClock(clock, counterNow, counterFrequency);
//     ...
//     uint32_t pos = SilentClockPosition(clock, counterNow, renderedSamples.load(std::memory_order_acquire));
#pragma once

#include <cstdint>

struct SilentClock {
    int64_t ticksPerSecond;  // counter frequency; 0 while the clock is not in use
    int64_t startTicks;      // counter value at frame 0, moved on while rendering lagged
};

void StartSilentClock(SilentClock& clock, int64_t nowTicks, int64_t ticksPerSecond);

// Song frames played at counter value `nowTicks`, with `rendered` frames rendered.
uint32_t SilentClockPosition(SilentClock& clock, int64_t nowTicks, uint32_t rendered);
