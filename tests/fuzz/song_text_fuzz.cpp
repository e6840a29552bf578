// libFuzzer target: song text through its reader and the validator.
//
// Whatever the text, reading must end with a song or with one line of error
// that names the file, its line and its column, never with a crash, a hang or
// a read out of bounds. A text that reads is a valid song, and its canonical
// text reads back to the same tables and is written again unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "song/song_file.h"
#include "song/song_text.h"
#include "synth/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SongFile song;
    std::string error;
    if (!ParseSongText(reinterpret_cast<const char*>(data), size, "fuzz.txt", &song, &error)) {
        const size_t line = error.find(':'), column = error.find(':', line + 1);
        if (error.rfind("fuzz.txt:", 0) != 0 || column == std::string::npos ||
            error.find_first_not_of("0123456789", line + 1) != column ||
            error.find_first_not_of("0123456789", column + 1) != error.find(':', column + 1) ||
            error.find('\n') != std::string::npos)
            std::abort();
        return 0;
    }
    if (!ValidateSong(song.song, nullptr)) std::abort();
    std::string text, again;
    SongFile reread;
    if (!WriteSongText(song.song, text, &error) ||
        !ParseSongText(text.data(), text.size(), "canonical.txt", &reread, &error) ||
        EncodeSongFile(reread.song) != EncodeSongFile(song.song) || !WriteSongText(reread.song, again, &error) ||
        again != text)
        std::abort();
    return 0;
}
