// render_song_options.cpp - command-line parsing for render-song.
#include "tools/render-song/render_song_options.h"

#include "tools/common/command_line.h"
#include "tools/common/content_options.h"
#include "tools/common/output_file.h"

std::string RenderSongUsage() {
    return "usage: render-song [options]\n"
           "Renders the soundtrack with the software synthesizer.\n"
           "\n"
           "  -o, --output FILE     write the song as a WAV file (32-bit float, stereo, 44100 Hz);\n"
           "                        '-' writes it to standard output\n"
           "  --envelopes FILE      write the envelope record: one row of 32 little-endian\n"
           "                        32-bit words per 256 samples, plus the spare zero row\n" +
           ContentOptionUsage(CONTENT_SONG, 24) +
           "  --export-song FILE    write the song (the built-in one unless --song) as a song file,\n"
           "                        or as song text where FILE ends in .txt\n"
           "  -h, --help            print this text\n"
           "\n"
           "At least one of -o, --envelopes and --export-song is needed. Files appear only\n"
           "once they are complete; a failed or stopped run leaves existing files as they\n"
           "were. Status and progress go to standard error. The song file layout is\n"
           "described in docs/song-file.md, song text in docs/song-text.md; --song reads\n"
           "either, told apart by what the file holds.\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130/143 stopped by\n"
           "SIGINT/SIGTERM. A reader that closes the pipe early (render-song -o - | head)\n"
           "ends the run quietly by SIGPIPE, as it ends the standard tools (141 in a shell).\n";
}

bool WantsSongText(const std::string& exportPath) {
    const std::string ending = ".txt";
    return exportPath.size() > ending.size() &&
           exportPath.compare(exportPath.size() - ending.size(), ending.size(), ending) == 0;
}

bool WantsRender(const RenderSongOptions& options) {
    return !options.wavPath.empty() || !options.envelopesPath.empty();
}

namespace {

struct NamedPath {
    const char* option;
    const std::string* path;
};

bool SameTarget(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return a == b;
    return SameFile(a, b);
}

}  // namespace

bool ParseRenderSongOptions(int argc, const char* const* argv, RenderSongOptions& options,
                            std::string& error) {
    RenderSongOptions o;
    CLI::App app;
    app.set_help_flag();
    app.add_flag("-h,--help", o.help);
    app.add_option("-o,--output", o.wavPath)->type_name("FILE");
    app.add_option("--envelopes", o.envelopesPath)->type_name("FILE");
    ContentTexts texts;
    DeclareContentOptions(app, texts, {CONTENT_SONG});
    app.add_option("--export-song", o.exportPath)->type_name("FILE");
    if (!ParseCommandLine(app, argc, argv, {}, error)) return false;
    if (o.help) {
        options = o;
        return true;
    }
    ContentOptions content;
    if (!ReadContentOptions(texts, content, error)) return false;
    o.songPath = content.songPath;
    for (const char* name : {"--output", "--envelopes", "--export-song"}) {
        const CLI::Option* option = app.get_option(name);
        if (option->count() > 0 && option->as<std::string>().empty()) {
            error = std::string(name) + " needs a file name";
            return false;
        }
    }
    if (!WantsRender(o) && o.exportPath.empty()) {
        error = "nothing to do: give -o, --envelopes or --export-song";
        return false;
    }
    // Two outputs into one file would leave neither readable, and an output over
    // the song being read would replace it.
    const NamedPath paths[] = {{"--song", &o.songPath},
                               {"--output", &o.wavPath},
                               {"--envelopes", &o.envelopesPath},
                               {"--export-song", &o.exportPath}};
    for (size_t a = 0; a < std::size(paths); ++a) {
        for (size_t b = a + 1; b < std::size(paths); ++b) {
            const std::string& first = *paths[a].path;
            const std::string& second = *paths[b].path;
            if (first.empty() || second.empty() || !SameTarget(first, second)) continue;
            error = std::string(paths[a].option) + " '" + first + "' and " + paths[b].option +
                    " '" + second + "' are the same file";
            return false;
        }
    }
    options = o;
    return true;
}
