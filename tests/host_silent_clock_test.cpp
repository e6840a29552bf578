// The silent clock: a song's playback position on the performance counter.
#include <gtest/gtest.h>

#include "host/silent_clock.h"
#include "synth/synth.h"

namespace {

struct Reading {
    int64_t ticks;      // counter value of the query
    uint32_t rendered;  // frames rendered by then
    uint32_t position;  // the position it must give
};

struct ClockCase {
    const char* name;
    int64_t frequency;
    int64_t startTicks;
    std::vector<Reading> readings;
};

TEST(SilentClock, CountsFramesPlayedAndHoldsWhereRenderingOrTheSongEnds) {
    const int64_t qpc = 10'000'000;  // the usual counter frequency on Windows
    const ClockCase cases[] = {
        {"one frame a tick at the sample rate", 44100, 7,
         {{7, SONG_SAMPLES, 0}, {8, SONG_SAMPLES, 1}, {7 + 44100, SONG_SAMPLES, 44100}}},
        {"whole frames, rounded down", 1000, 0,
         {{1, SONG_SAMPLES, 44}, {999, SONG_SAMPLES, 44055}, {1000, SONG_SAMPLES, 44100}}},
        {"a counter read before the start", 1000, 5000, {{4000, SONG_SAMPLES, 0}, {5000, SONG_SAMPLES, 0}}},
        {"minutes without drift", qpc, 123456789,
         {{123456789 + 170 * qpc - 1, SONG_SAMPLES, 170 * 44100 - 1}, {123456789 + 170 * qpc, SONG_SAMPLES, 170 * 44100}}},
        {"never past the song", qpc, 0,
         {{3600 * qpc, SONG_SAMPLES, SONG_SAMPLES}, {7200 * qpc, SONG_SAMPLES, SONG_SAMPLES}}},
        // Rendering lags at 1000 frames: the clock waits there and goes on from there, no jump.
        {"holds at the last rendered frame", 44100, 0,
         {{44100, 1000, 1000}, {3 * 44100, 1000, 1000}, {3 * 44100 + 500, 1200, 1200},
          {3 * 44100 + 700, SONG_SAMPLES, 1400}, {4 * 44100 + 500, SONG_SAMPLES, 1200 + 44100}}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        SilentClock clock = {};
        StartSilentClock(clock, c.startTicks, c.frequency);
        for (const Reading& r : c.readings) {
            SCOPED_TRACE(r.ticks);
            EXPECT_EQ(SilentClockPosition(clock, r.ticks, r.rendered), r.position);
        }
    }
}

}  // namespace
