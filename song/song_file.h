// song_file.h - reading and writing song files.
//
// A song file carries one song's five tables together with the time base and
// synthesizer constants it was written for, so that a song made for another
// tick length or tuning is refused instead of played wrong. The layout is in
// docs/song-file.md. A song file is untrusted: ParseSongFile checks every size
// and count before it touches the data, then runs ValidateSong over the result.
//
//     SongFile file;
//     std::string error;
//     if (!LoadSongFile("tune.song", &file, &error)) { ...print error... }
//     UseSong(file.song, &error);
//
// A song file is written as EncodeSongFile's bytes, by the tools' one writer
// of files that appear whole (tools/common/output_file.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/synth.h"

constexpr uint32_t SONG_FILE_VERSION = 1;
constexpr size_t SONG_FILE_HEADER_BYTES = 76;

// Largest counts a song file may announce: a longer table could not be played.
constexpr uint32_t SONG_FILE_MAX_PATTERNS = 256;       // pattern numbers are bytes
constexpr uint32_t SONG_FILE_MAX_INSTRUCTIONS = PROGRAM_COUNT * (UNITS_PER_INSTRUMENT + 1);
constexpr uint32_t SONG_FILE_MAX_PARAMS = PROGRAM_COUNT * UNITS_PER_INSTRUMENT * 7;
constexpr uint32_t SONG_FILE_MAX_DELAY_TIMES = 511;    // a delay unit reaches entry 255 + 255
constexpr size_t SONG_FILE_MAX_BYTES = SONG_FILE_HEADER_BYTES + SONG_FILE_MAX_PATTERNS * PATTERN_ROWS +
                                       INSTRUMENT_COUNT * PATTERN_LIST_LENGTH + SONG_FILE_MAX_INSTRUCTIONS +
                                       SONG_FILE_MAX_PARAMS + 2 * SONG_FILE_MAX_DELAY_TIMES;

// A song read from a file: it owns its tables, and `song` points into them.
// Copying or moving a SongFile keeps `song` pointing at the copy's own tables.
struct SongFile {
    std::vector<uint8_t> patternTable;
    std::vector<uint8_t> patternLists;
    std::vector<uint8_t> instructions;
    std::vector<uint8_t> params;
    std::vector<uint16_t> delayTimes;
    SongData song{};

    SongFile() = default;
    SongFile(const SongFile& other) { *this = other; }
    SongFile& operator=(const SongFile& other);
};

// The song file bytes for `song`.
std::vector<uint8_t> EncodeSongFile(const SongData& song);

// Decodes and validates a song file held in memory. On failure returns false
// and sets `error` to one line naming what is wrong; `out` is then unspecified.
bool ParseSongFile(const uint8_t* bytes, size_t size, SongFile* out, std::string* error);

// True while every sample rendered since the last ResetSynth is a number
// (FirstNonFiniteSample); otherwise false, and `error` says why `songName` is
// refused: "song file x.song: its sound is not a number from 0:30.02 on ...".
bool SoundIsANumber(const std::string& songName, std::string& error);

// True when `bytes` begin as a song file does (with its magic, "SONG"); a
// song is told apart from song text (song_text.h) by this, never by its name.
bool LooksLikeSongFile(const uint8_t* bytes, size_t size);

// Parses a song in either form: a song file (ParseSongFile) or song text
// (ParseSongText), told apart by LooksLikeSongFile. `error` names `name`:
// "song file x.song: empty file", "tune.txt:12:5: unknown unit 'osc-sin'; ...".
bool ParseSong(const uint8_t* bytes, size_t size, const std::string& name, SongFile* out, std::string* error);

// Reads and parses a song file or song text (ParseSong); only a regular file
// is read, and no more of it than the most song text may hold
// (SONG_TEXT_MAX_BYTES) and one byte. `error` names the file.
bool LoadSongFile(const char* path, SongFile* out, std::string* error);
