/*
 * Gives monotonic time in seconds and turns the totals gathered in one global struct into a single
 * line of averages on stderr when the environment asks for it.
 */
#include "platform/frame_stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

FrameStats frameStats;

double MonotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void PrintFrameStatsWhenAsked() {
    if (std::getenv("INTRO_FPS") == nullptr) return;
    const FrameStats& s = frameStats;
    const double span = s.lastPresent - s.firstPresent;
    // The first frame's end starts the clock, so the rate counts the frames after it.
    const double fps = (s.frames > 1 && span > 0) ? double(s.frames - 1) / span : 0.0;
    // With no frames the divisor is 1, so the averages print the plain totals instead of dividing
    // by zero.
    const double n = s.frames > 0 ? double(s.frames) : 1.0;
    std::fprintf(stderr,
                 "intro: %llu frames in %.2f s, %.3f fps; per frame: upload %.3f ms, dispatch %.3f ms, "
                 "present %.3f ms\n",
                 static_cast<unsigned long long>(s.frames), span, fps, 1e3 * s.uploadSeconds / n,
                 1e3 * s.dispatchSeconds / n, 1e3 * s.presentSeconds / n);
}
