// The song: selected, rendered on its own thread, and handed to the wave-out
// device as one block while it is still being rendered.
#include "host/intro_state.h"
#include "host/message_line.h"
#include "song/song.h"

namespace {

int64_t CounterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

DWORD WINAPI RenderSongThread(LPVOID soundBuffer) { return RenderSong(soundBuffer); }

int StartAudio() {
    // The built-in song is checked as it is compiled; a chosen one when it was read.
    SelectSong(intro.song != nullptr ? *intro.song : BuiltInSong);
    CreateThread(nullptr, 0, RenderSongThread, SoundBuffer, 0, nullptr);
    const MMRESULT opened = waveOutOpen(&intro.hWaveOut, WAVE_MAPPER, &intro.waveFormat, 0, 0, CALLBACK_NULL);
    if (opened != MMSYSERR_NOERROR) {
        // No sound card, or none free: without a clock of its own the picture would
        // stand still and the run would never end.
        PrintMessageLine("%s: no audio device (waveOutOpen error %u); playing silently, timed by the "
                         "system clock\n", intro.programName, static_cast<unsigned>(opened));
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        StartSilentClock(intro.silentClock, CounterNow(), frequency.QuadPart);
        return 0;
    }
    waveOutPrepareHeader(intro.hWaveOut, &intro.waveHeader, sizeof(WAVEHDR));
    waveOutWrite(intro.hWaveOut, &intro.waveHeader, sizeof(WAVEHDR));
    return 0;
}

uint32_t PlaybackPosition() {
    if (intro.silentClock.ticksPerSecond != 0)
        return SilentClockPosition(intro.silentClock, CounterNow(), renderedSamples.load(std::memory_order_acquire));
    waveOutGetPosition(intro.hWaveOut, &intro.time, sizeof(MMTIME));
    return intro.time.u.sample;
}
