// libFuzzer target: song file bytes through the loader and the validator.
//
// Whatever the bytes, parsing must end with a song or with one line of error,
// never with a crash, a hang or a read out of bounds. A file that parses is a
// valid song, and writing it out again gives back the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "song/song_file.h"
#include "synth/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SongFile file;
    std::string error;
    if (!ParseSongFile(data, size, &file, &error)) {
        if (error.empty() || error.find('\n') != std::string::npos) std::abort();
        return 0;
    }
    if (!ValidateSong(file.song).empty()) std::abort();
    std::vector<uint8_t> again = EncodeSongFile(file.song);
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0) std::abort();
    return 0;
}
