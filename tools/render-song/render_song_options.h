// render_song_options.h - the command line of render-song, read and checked.
//
//     RenderSongOptions options;
//     std::string error;
//     if (!ParseRenderSongOptions(argc, argv, options, error)) { ...usage error... }
//
// Only the text and the names it gives are looked at: two outputs that reach
// one file, or the song read from a file an output would replace, are refused
// here, before anything is loaded, rendered or written.
#pragma once

#include <cstdint>
#include <string>

struct RenderSongOptions {
    std::string wavPath;        // -o: the rendered song as a float WAV file; "-": standard output
    std::string envelopesPath;  // --envelopes: the whole envelope record
    std::string songPath;       // --song: render this song (file or text) instead of the built-in song
    std::string exportPath;     // --export-song: write the song as a song file, or as text for a .txt name
    std::string stemsDir;       // --stems: one WAV per instrument, the others silent, in this folder
    bool help = false;          // --help: print the usage and do nothing else
};

// True when --export-song FILE asks for song text: FILE ends in ".txt".
bool WantsSongText(const std::string& exportPath);

// The usage text printed by --help.
std::string RenderSongUsage();

// True when the song has to be rendered (a WAV or the envelope record was asked for).
bool WantsRender(const RenderSongOptions& options);

// The stem of instrument i (0 to 7) in --stems DIR: DIR/instrument-1.wav for instrument 0.
std::string StemPath(const std::string& stemsDir, uint32_t instrument);

// Reads the command line. On a usage error returns false with `error` set to
// one line naming the offending argument.
bool ParseRenderSongOptions(int argc, const char* const* argv, RenderSongOptions& options,
                            std::string& error);
