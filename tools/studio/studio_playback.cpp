#include "tools/studio/studio_playback.h"

#include <algorithm>

#include "host/intro_state.h"

namespace {

bool Silent() { return intro.silentClock.ticksPerSecond != 0; }

int64_t CounterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

uint32_t PlaybackAt(StudioPlayback& p) {
    if (p.paused) return p.heldAt;
    uint32_t played = 0;  // of the block being played
    if (Silent()) {
        const uint32_t ready = p.song.ready->load(std::memory_order_acquire);
        played = SilentClockPosition(intro.silentClock, CounterNow(), ready > p.base ? ready - p.base : 0);
    } else {
        waveOutGetPosition(intro.hWaveOut, &intro.time, sizeof(MMTIME));
        played = intro.time.u.sample;
    }
    return std::min<uint64_t>(uint64_t{p.base} + played, SONG_SAMPLES);
}

void SeekTo(StudioPlayback& p, uint32_t pos) {
    pos = std::min(pos, SONG_SAMPLES - 1);
    p.base = p.heldAt = pos;
    if (Silent()) {
        StartSilentClock(intro.silentClock, CounterNow(), intro.silentClock.ticksPerSecond);
        return;
    }
    WAVEHDR& header = intro.waveHeader;
    waveOutReset(intro.hWaveOut);
    waveOutUnprepareHeader(intro.hWaveOut, &header, sizeof(WAVEHDR));
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<char*>(const_cast<float*>(p.song.frames + 2 * size_t{pos}));
    header.dwBufferLength = (SONG_SAMPLES - pos) * 8;
    waveOutPrepareHeader(intro.hWaveOut, &header, sizeof(WAVEHDR));
    // A paused device waits for waveOutRestart before it plays what is written.
    if (p.paused) waveOutPause(intro.hWaveOut);
    waveOutWrite(intro.hWaveOut, &header, sizeof(WAVEHDR));
}

void PausePlayback(StudioPlayback& p) {
    if (p.paused) return;
    p.heldAt = PlaybackAt(p);
    p.paused = true;
    if (!Silent()) waveOutPause(intro.hWaveOut);
}

void ResumePlayback(StudioPlayback& p) {
    if (!p.paused) return;
    p.paused = false;
    if (Silent()) {
        SeekTo(p, p.heldAt);  // the silent clock starts again from the held position
        return;
    }
    // The device holds exactly what it played up to the pause, unless a seek
    // while paused wrote a new block: either way it goes on from heldAt.
    waveOutRestart(intro.hWaveOut);
}
