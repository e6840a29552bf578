// libFuzzer target: song file bytes through the loader, the validator and the
// synthesizer.
//
// Whatever the bytes, parsing must end with a song or with one line of error,
// never with a crash, a hang or a read out of bounds. A file that parses is a
// valid song, and writing it out again gives back the same bytes, as does
// writing it as song text and reading that back. A song that
// parses is played: a few samples at its start, across the first row boundary
// and in its last tick, and every value written lies within [-1, 1].
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "song/song_text.h"
#include "synth/render.h"
#include "synth/synth.h"

namespace {

void RenderAndCheck(uint32_t first, uint32_t end) {
    RenderSamples(SoundBuffer, first, end);
    for (uint32_t i = 2 * first; i < 2 * end; ++i)
        if (!(SoundBuffer[i] >= -1.0f && SoundBuffer[i] <= 1.0f)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SongFile file;
    std::string error;
    if (!ParseSongFile(data, size, &file, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    if (!ValidateSong(file.song, nullptr)) std::abort();
    std::vector<uint8_t> again = EncodeSongFile(file.song);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    std::string text;
    SongFile fromText;
    if (!WriteSongText(file.song, text, &error) ||
        !ParseSongText(text.data(), text.size(), "song.txt", &fromText, &error) ||
        EncodeSongFile(fromText.song) != again)
        std::abort();

    ResetSynth();
    if (!UseSong(file.song, &error)) std::abort();
    RenderAndCheck(0, 4);
    RenderAndCheck(SAMPLES_PER_TICK - 2, SAMPLES_PER_TICK + 2);
    const uint32_t lastTick = SONG_SAMPLES - SAMPLES_PER_TICK;
    RenderAndCheck(lastTick - 1, lastTick + 2);
    RenderAndCheck(SONG_SAMPLES - 2, SONG_SAMPLES);
    return 0;
}
