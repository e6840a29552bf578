// song_text.h - the song as text a musician can read, change and save.
//
// A song file (song_file.h) is five binary tables; the text form says the same
// in the synthesizer's own words, one statement a line, so that a note or a
// sound is changed in an editor. It converts both ways exactly: any valid
// song written as text reads back to the same tables, and the text written for
// a song is its one canonical spelling. The whole form, with an example, is in
// docs/song-text.md:
//
//     song-text 1                       first statement: the form and its version
//     instrument 0                      then instruments 0 to 7 in order, then "global"
//        0 envelope attack=80 decay=112 sustain=64 release=32 gain=128
//        1 osc-trisaw transpose=64 detune=60 phaseOffset=32 color=80 shape=64 gain=128
//        3 osc-sine lfo transpose=32 ...   a unit: its place, its kind, named flags, name=byte
//        4 store amount=68 target=1.2      a store's target: unit.slot, by name or number
//       sequence 24 24 25 ...             the instrument's patterns, block by block (144 in all)
//     global
//        0 accumulate-aux ...
//     delay-times 0 6890 13781 ...        the delay-time table, in samples
//     pattern  7  D3 off D4 off ...       16 rows: notes by name, "." hold, "off" release
//
// "#" at the start of a word begins a comment to the end of the line; blank
// lines and spacing are free. Unit kinds, parameter and slot names come from
// synth/unit_kinds.h. The text is untrusted input: the reader bounds every
// count as it goes, builds the tables and hands them to ValidateSong, the one
// set of checks for both forms; a fault found there is pointed at the line of
// the unit, program or sequence entry it names. Every fault reads
// "FILE:LINE:COLUMN: what is wrong; expected what".
//
//     std::string text;
//     WriteSongText(BuiltInSong, text, &error);
//     SongFile song;
//     if (!ParseSongText(text.data(), text.size(), "tune.txt", &song, &error)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "song/song_file.h"
#include "synth/synth.h"

constexpr uint32_t SONG_TEXT_VERSION = 1;

// The most a song text may hold: far above any song with comments (the largest
// song is some 60 KB of text), and bounded so that no file eats the memory.
constexpr size_t SONG_TEXT_MAX_BYTES = 1 << 20;

// The canonical text of `song`. Fails, with the validator's line, for a song
// that ValidateSong refuses: only a valid song has a text form.
bool WriteSongText(const SongData& song, std::string& text, std::string* error);

// Reads song text and checks the song. On failure returns false and sets
// `error` to one line, "NAME:LINE:COLUMN: ..." (`name` is the file's name as
// the user gave it); `out` is then unspecified.
bool ParseSongText(const char* text, size_t size, const std::string& name, SongFile* out, std::string* error);
