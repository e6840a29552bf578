// The song: selected, rendered on its own thread, and handed to the wave-out
// device as one block while it is still being rendered.
#include <cstdio>
#include <string>

#include "host/intro_state.h"
#include "song/song.h"

int StartAudio() {
    std::string error;
    if (!UseSong(BuiltInSong, &error)) {
        std::fprintf(stderr, "intro: the built-in song is malformed: %s\n", error.c_str());
        return 3;
    }
    CreateThread(nullptr, 0, RenderSong, SoundBuffer, 0, nullptr);
    waveOutOpen(&intro.hWaveOut, WAVE_MAPPER, &intro.waveFormat, 0, 0, CALLBACK_NULL);
    waveOutPrepareHeader(intro.hWaveOut, &intro.waveHeader, sizeof(WAVEHDR));
    waveOutWrite(intro.hWaveOut, &intro.waveHeader, sizeof(WAVEHDR));
    return 0;
}
