// intro-soundtrack.exe SOUND ENVELOPES - the built-in song as intro.exe renders
// it, written for the Wine tests to read: the synthesizer and the song are
// intro.exe's own objects, compiled for size (host/intro_windows.cmake).
//
// SOUND gets the SoundBuffer (stereo frames of 32-bit floats, left first) and
// ENVELOPES the EnvelopeRecord, both as raw little-endian words. Each file is
// written under NAME.partial and renamed once complete. Exit status: 0 when
// written; 1 bad arguments, song fault or a file that could not be written.
#include <cstdio>
#include <tuple>

#include "host/platform_api.h"
#include "song/song.h"
#include "synth/synth.h"

namespace {

bool WriteWhole(const char* path, const void* data, size_t size) {
    char partial[1024];
    if (std::snprintf(partial, sizeof partial, "%s.partial", path) >= static_cast<int>(sizeof partial)) return false;
    std::FILE* file = std::fopen(partial, "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        std::remove(partial);
        return false;
    }
    return MoveFileExA(partial, path, MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: intro-soundtrack SOUND ENVELOPES\n");
        return 1;
    }
    SongFault fault;
    if (!UseSong(BuiltInSong, fault)) {
        std::fprintf(stderr, "intro-soundtrack: the built-in song is malformed: %s\n", fault.text);
        return 1;
    }
    const DWORD started = GetTickCount();
    RenderSong(SoundBuffer);
    std::fprintf(stderr, "intro-soundtrack: rendered in %lu ms\n", static_cast<unsigned long>(GetTickCount() - started));
    for (const auto& [path, data, size] : {std::tuple{argv[1], static_cast<const void*>(SoundBuffer), sizeof SoundBuffer},
                                          std::tuple{argv[2], static_cast<const void*>(EnvelopeRecord),
                                                     sizeof EnvelopeRecord}}) {
        if (!WriteWhole(path, data, size)) {
            std::fprintf(stderr, "intro-soundtrack: cannot write %s\n", path);
            return 1;
        }
    }
    return 0;
}
