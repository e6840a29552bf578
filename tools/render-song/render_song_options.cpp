// render_song_options.cpp - command-line parsing for render-song.
#include "tools/render-song/render_song_options.h"

#include <filesystem>
#include <vector>

#include "synth/synth.h"
#include "tools/common/command_line.h"
#include "tools/common/content_options.h"
#include "tools/common/output_file.h"

// Turns the command line into a RenderSongOptions and answers what main.cpp later asks of it:
// whether a render is needed, whether the export is text and where each stem goes.
// ParseRenderSongOptions fills a local copy through CLI11, then refuses empty names, a run with
// nothing to do and paths that meet in one file, before it hands the copy over. An empty path
// stands for an output that was not asked for, and main.cpp skips outputs by that rule.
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
           "  --stems DIR           write one WAV per instrument, DIR/instrument-1.wav to -8.wav\n"
           "                        (instruments 0 to 7 of the song text), each the song with\n"
           "                        the other instruments silent; DIR is made if need be\n"
           "  -h, --help            print this text\n"
           "\n"
           "At least one of -o, --envelopes, --export-song and --stems is needed. Files appear only\n"
           "once they are complete; a failed or stopped run leaves existing files as they\n"
           "were. Status and progress go to standard error. The song file layout is\n"
           "described in docs/song-file.md, song text in docs/song-text.md; --song reads\n"
           "either, told apart by what the file holds.\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130/143 stopped by\n"
           "SIGINT/SIGTERM. A reader that closes the pipe early (render-song -o - | head)\n"
           "ends the run quietly by SIGPIPE, as it ends the standard tools (141 in a shell).\n";
}

// The comparison is case-sensitive and the name must be longer than the ending: "a.txt" gives
// text, while "a.TXT" and a bare ".txt" give a song file.
bool WantsSongText(const std::string& exportPath) {
    const std::string ending = ".txt";
    return exportPath.size() > ending.size() &&
           exportPath.compare(exportPath.size() - ending.size(), ending.size(), ending) == 0;
}

// File names count from 1 while instruments count from 0: folder "out" and instrument 0 give
// instrument-1.wav in "out".
std::string StemPath(const std::string& stemsDir, uint32_t instrument) {
    return (std::filesystem::path(stemsDir) / ("instrument-" + std::to_string(instrument + 1) + ".wav")).string();
}

// Covers the full song only. Stems don't count here, since main.cpp renders each of them
// separately, and a run with just --export-song renders nothing.
bool WantsRender(const RenderSongOptions& options) {
    return !options.wavPath.empty() || !options.envelopesPath.empty();
}

namespace {

// Pairs a path with the option it came from, for the error message. It only points at the string,
// which must outlive it.
struct NamedPath {
    const char* option;
    const std::string* path;
};

// "-" is standard output, not a file on disk, so it matches only another "-" and is never passed
// to SameFile.
bool SameTarget(const std::string& a, const std::string& b) {
    if (a == "-" || b == "-") return a == b;
    return SameFile(a, b);
}

}  // namespace

bool ParseRenderSongOptions(int argc, const char* const* argv, RenderSongOptions& options,
                            std::string& error) {
    // Everything is gathered here and copied to `options` only on success, so a failed parse
    // leaves the caller's options untouched.
    RenderSongOptions o;
    CLI::App app;
    // Called without a name, this removes CLI11's own help flag, so that -h can be declared below
    // as a plain flag and the caller prints the text.
    app.set_help_flag();
    app.add_flag("-h,--help", o.help);
    app.add_option("-o,--output", o.wavPath)->type_name("FILE");
    app.add_option("--envelopes", o.envelopesPath)->type_name("FILE");
    ContentTexts texts;
    DeclareContentOptions(app, texts, {CONTENT_SONG});
    app.add_option("--export-song", o.exportPath)->type_name("FILE");
    app.add_option("--stems", o.stemsDir)->type_name("DIR");
    if (!ParseCommandLine(app, argc, argv, {}, error)) return false;
    // Returns ahead of the checks below, so --help works without any output named.
    if (o.help) {
        options = o;
        return true;
    }
    ContentOptions content;
    if (!ReadContentOptions(texts, content, error)) return false;
    o.songPath = content.songPath;
    // An option given with an empty value would look just like one not given, and its output would
    // be silently skipped; count() tells the two apart.
    for (const char* name : {"--output", "--envelopes", "--export-song", "--stems"}) {
        const CLI::Option* option = app.get_option(name);
        if (option->count() > 0 && option->as<std::string>().empty()) {
            error = std::string(name) + (std::string(name) == "--stems" ? " needs a folder name" : " needs a file name");
            return false;
        }
    }
    if (!WantsRender(o) && o.exportPath.empty() && o.stemsDir.empty()) {
        error = "nothing to do: give -o, --envelopes, --export-song or --stems";
        return false;
    }
    // Two outputs into one file would leave neither readable, and an output over
    // the song being read would replace it.
    std::vector<std::string> stems;
    // The list must be complete before `paths` takes pointers to its strings, as a later push_back
    // could move them.
    for (uint32_t i = 0; i < INSTRUMENT_COUNT && !o.stemsDir.empty(); ++i) stems.push_back(StemPath(o.stemsDir, i));
    std::vector<NamedPath> paths = {{"--song", &o.songPath},
                                    {"--output", &o.wavPath},
                                    {"--envelopes", &o.envelopesPath},
                                    {"--export-song", &o.exportPath}};
    for (const std::string& stem : stems) paths.push_back({"--stems", &stem});
    // Compares each pair once, the song being read included. With --stems out and -o
    // out/instrument-1.wav, the WAV path meets the first stem's and the run is refused before
    // anything is opened.
    for (size_t a = 0; a < paths.size(); ++a) {
        for (size_t b = a + 1; b < paths.size(); ++b) {
            const std::string& first = *paths[a].path;
            const std::string& second = *paths[b].path;
            // Options not given have empty paths and must not count as equal to each other.
            if (first.empty() || second.empty() || !SameTarget(first, second)) continue;
            error = std::string(paths[a].option) + " '" + first + "' and " + paths[b].option +
                    " '" + second + "' are the same file";
            return false;
        }
    }
    options = o;
    return true;
}
