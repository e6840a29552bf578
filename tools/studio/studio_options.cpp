/*
 * Parses the studio's command line in two passes: the parser collects option texts, then the
 * content options and --from are converted and checked. The first problem ends parsing with its
 * message in `error`.
 */
#include "tools/studio/studio_options.h"

#include "base/exit_status.h"
#include "base/scene_values.h"
#include "synth/synth.h"
#include "tools/common/command_line.h"
#include "tools/studio/studio_timeline.h"

bool ParseStudioOptions(int argc, const char* const* argv, StudioOptions& o, std::string& error) {
    std::string from;
    CLI::App app;
    app.set_help_flag();
    app.add_flag("-h,--help", o.help);
    ContentTexts texts;
    DeclareContentOptions(app, texts, {CONTENT_SCENES, CONTENT_SONG, CONTENT_SIZE});
    CLI::Option* fromOption = app.add_option("--from", from);
    if (!ParseCommandLine(app, argc, argv, {"(studio --help lists the options)", "(studio takes options only)"},
                          error))
        return false;
    // Help wins over bad option values, since those are checked further down, but not over a
    // command line the parser itself refuses.
    if (o.help) return true;
    if (!ReadContentOptions(texts, o.content, error)) return false;
    // Without --from, `fromSeconds` keeps the value it came with.
    if (fromOption->count() > 0) {
        // Cast before dividing, as an integer division would drop the last part of a second: 5
        // samples at 2 a second make 2.5, not 2.
        const double songSeconds = static_cast<double>(SONG_SAMPLES) / SAMPLE_RATE;
        // The end itself is refused because no frame starts there.
        if (!ParseDecimal(from, o.fromSeconds) || o.fromSeconds < 0 || o.fromSeconds >= songSeconds)
            return Refuse(error, "--from wants a time in seconds from 0 to the song's end (" +
                                     std::to_string(songSeconds) + " s), not '" + from + "'");
    }
    return true;
}

// The highest scene key comes from SCENE_SLOTS, the limit OnKey also uses, so text and keys stay
// in step.
std::string StudioUsage() {
    return "studio [--scenes FILE.hlsl] [--song FILE.song|FILE.txt] [--size WxH] [--from SECONDS]\n"
           "  plays the demo in a window and takes every save of the scene file or the song file\n"
           "  keys: Space pause/play, Left/Right 5 s (with Shift 30 s), Home start, 1-" +
           std::to_string(SCENE_SLOTS) + " scene starts,\n"
           "        L loop the scene, F full screen, Escape quit\n";
}
