#include "tools/studio/studio_options.h"

#include "synth/synth.h"
#include "tools/common/command_line.h"
#include "tools/scenes/scene_values.h"

const char STUDIO_USAGE[] =
    "studio [--scenes FILE.hlsl] [--song FILE.song] [--size WxH] [--from SECONDS]\n"
    "  plays the demo in a window and takes every save of the scene file or the song file\n"
    "  keys: Space pause/play, Left/Right 5 s (with Shift 30 s), Home start, 1-6 scene starts,\n"
    "        L loop the scene, F full screen, Escape quit\n";

bool ParseStudioOptions(int argc, const char* const* argv, StudioOptions& o, std::string& error) {
    o = StudioOptions{};
    std::string size, from;
    CLI::App app;
    app.set_help_flag();
    app.add_flag("-h,--help", o.help);
    CLI::Option* scenes = app.add_option("--scenes", o.scenesPath)->type_name("FILE");
    CLI::Option* song = app.add_option("--song", o.songPath)->type_name("FILE");
    CLI::Option* sizeOption = app.add_option("--size", size);
    CLI::Option* fromOption = app.add_option("--from", from);
    if (!ParseCommandLine(app, argc, argv, {"(studio --help lists the options)", "(studio takes options only)"},
                          error))
        return false;
    if (o.help) return true;
    if (scenes->count() > 0 && o.scenesPath.empty()) return error = "--scenes wants a file name", false;
    if (song->count() > 0 && o.songPath.empty()) return error = "--song wants a file name", false;
    if (sizeOption->count() > 0 && !ParsePictureSize(size, o.width, o.height, error)) return false;
    if (fromOption->count() > 0) {
        const double songSeconds = static_cast<double>(SONG_SAMPLES) / SAMPLE_RATE;
        if (!ParseDecimal(from, o.fromSeconds) || o.fromSeconds < 0 || o.fromSeconds >= songSeconds) {
            error = "--from wants a time in seconds from 0 to the song's end (" + std::to_string(songSeconds) +
                    " s), not '" + from + "'";
            return false;
        }
    }
    return true;
}
