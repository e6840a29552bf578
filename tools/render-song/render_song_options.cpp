// render_song_options.cpp - command-line parsing for render-song.
#include "tools/render-song/render_song_options.h"

#include <cstring>

const char* const RENDER_SONG_USAGE =
    "usage: render-song [options]\n"
    "Renders the soundtrack with the software synthesizer.\n"
    "\n"
    "  -o, --output FILE     write the song as a WAV file (32-bit float, stereo, 44100 Hz)\n"
    "  --envelopes FILE      write the envelope record: one row of 32 little-endian\n"
    "                        32-bit words per 256 samples, plus the spare zero row\n"
    "  --song FILE           render this song file instead of the built-in song\n"
    "  --export-song FILE    write the song (the built-in one unless --song) as a song file\n"
    "  -h, --help            print this text\n"
    "\n"
    "At least one of -o, --envelopes and --export-song is needed. The song file\n"
    "layout is described in docs/song-file.md.\n";

bool WantsRender(const RenderSongOptions& options) {
    return !options.wavPath.empty() || !options.envelopesPath.empty();
}

bool ParseRenderSongOptions(int argc, const char* const* argv, RenderSongOptions* options, std::string* error) {
    struct PathOption {
        const char* shortName;
        const char* longName;
        std::string RenderSongOptions::*field;
    };
    static const PathOption pathOptions[] = {
        {"-o", "--output", &RenderSongOptions::wavPath},
        {nullptr, "--envelopes", &RenderSongOptions::envelopesPath},
        {nullptr, "--song", &RenderSongOptions::songPath},
        {nullptr, "--export-song", &RenderSongOptions::exportPath},
    };
    RenderSongOptions result;
    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
            result.help = true;
            continue;
        }
        const PathOption* match = nullptr;
        for (const PathOption& o : pathOptions)
            if ((o.shortName && std::strcmp(arg, o.shortName) == 0) || std::strcmp(arg, o.longName) == 0) match = &o;
        if (!match) {
            *error = arg[0] == '-' ? std::string("unknown option '") + arg + "'"
                                   : std::string("unexpected argument '") + arg + "'";
            return false;
        }
        if (i + 1 >= argc || argv[i + 1][0] == '\0') {
            *error = std::string(arg) + " needs a file name";
            return false;
        }
        std::string& field = result.*(match->field);
        if (!field.empty()) {
            *error = std::string(match->longName) + " is given twice";
            return false;
        }
        field = argv[++i];
    }
    // Two outputs into one file would leave neither readable.
    const std::string* outputs[] = {&result.wavPath, &result.envelopesPath, &result.exportPath};
    for (int a = 0; a < 3; a++)
        for (int b = a + 1; b < 3; b++)
            if (!outputs[a]->empty() && *outputs[a] == *outputs[b]) {
                *error = "two outputs name the same file '" + *outputs[a] + "'";
                return false;
            }
    if (!result.help && !WantsRender(result) && result.exportPath.empty()) {
        *error = "nothing to do: give -o, --envelopes or --export-song";
        return false;
    }
    *options = result;
    return true;
}
