// frame_stats.h - frame counter and time spent in the layer's own calls, printed
// by ExitProcess when INTRO_FPS is set in the environment:
//   intro: 57 frames in 20.3 s, 2.81 fps; per frame: upload 0.01 ms, dispatch 352 ms, present 1.2 ms
#pragma once

#include <cstdint>

struct FrameStats {
    uint64_t frames;        // presents
    double firstPresent;    // monotonic seconds at the end of the first present
    double lastPresent;     // ... and of the last one
    double uploadSeconds;   // in UpdateSubresource
    double dispatchSeconds; // in Dispatch: record, submit, run, wait
    double presentSeconds;  // in Present: blit and present
};
extern FrameStats frameStats;

double MonotonicSeconds();
void PrintFrameStatsWhenAsked();
