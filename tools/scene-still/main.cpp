// scene-still - renders one picture of one scene with the frame values given,
// whichever scene the demo would show at that time: for looking at a scene
// while working on it.
//
//     scene-still --scene P2 --constants 75,1.5,1 --size 480x272 -o tunnel.png
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/exit_status.h"
#include "base/scene_values.h"
#include "shaders/scene_interface.h"
#include "song/song_file.h"
#include "tools/common/command_line.h"
#include "tools/common/content_options.h"
#include "tools/common/output_file.h"
#include "tools/common/stop_signal.h"
#include "tools/scenes/png_file.h"
#include "tools/scenes/scene_file.h"
#include "tools/scenes/scene_renderer.h"
#include "tools/scenes/scene_trial.h"

namespace {

// The scenes' entry points, "P1|P2|P3" (`separator` "|") or "P1, P2 or P3".
std::string EntryPoints(const char* separator, const char* last) {
    // With a single entry the loop body never runs, so neither `separator` nor `last` appears.
    std::string text = SCENE_ENTRY_POINTS[0];
    for (int i = 1; i < SCENE_COUNT; ++i) text += std::string(i + 1 == SCENE_COUNT ? last : separator) + SCENE_ENTRY_POINTS[i];
    return text;
}

// The SCENES list expands SCENE_LINE once per entry, each time to one append: `#entry` turns the
// name into text, and `shows` has to be a string literal, as it is joined with its neighbours at
// compile time.
std::string SceneLines() {
    std::string lines;
#define SCENE_LINE(entry, shows) lines += "                      " #entry ": " shows "\n";
    SCENES(SCENE_LINE)
#undef SCENE_LINE
    return lines;
}

std::string Usage() {
    const std::string scenes = EntryPoints("|", "|");
    return "usage: scene-still --scene " + scenes + " --constants T,E,EE -o OUT.png [--size WxH]\n"
           "                   [--scenes FILE.hlsl] [--song FILE.song|FILE.txt]\n"
           "Renders one picture of a scene with the given scene time, music phase and flash.\n"
           "\n"
           "  --scene ENTRY       the entry point to run, whatever the scene time:\n" +
           SceneLines() +
           "  --constants T,E,EE  scene time (from 0; the song spans 0 to 360), music phase\n"
           "                      and flash value\n" +
           ContentOptionUsage(CONTENT_SIZE, 22) +
           "  -o, --output FILE   the PNG file to write\n" +
           ContentOptionUsage(CONTENT_SCENES, 22) + ContentOptionUsage(CONTENT_SONG, 22) +
           "                      (checked as capture checks it; the values are given,\n"
           "                      so no song plays)\n"
           "  -h, --help          this text\n";
}

// Passes on the status that ReportFailure returns, which Run and then main return as the tool's
// exit status.
int Fail(int status, const std::string& message) {
    return ReportFailure("scene-still", status, message);
}

// Goes from cheap to costly: the command line, the edited files, the output, the device, one
// pipeline, one picture. A fault in the command line ends with EXIT_USAGE before any content is
// loaded.
int Run(int argc, char** argv) {
    bool help = false;
    std::string sceneText, constantsText, output;
    CLI::App app;
    // CLI11 gives every app a help flag of its own; called without a name, this removes it, so
    // that -h and --help can be declared below as a plain flag.
    app.set_help_flag();
    app.add_flag("-h,--help", help);
    app.add_option("--scene", sceneText);
    app.add_option("--constants", constantsText);
    app.add_option("-o,--output", output)->type_name("FILE");
    ContentTexts texts;
    DeclareContentOptions(app, texts, {CONTENT_SIZE, CONTENT_SCENES, CONTENT_SONG});
    std::string error;
    if (!ParseCommandLine(app, argc, argv, {"(scene-still --help lists the options)", ""}, error))
        return Fail(EXIT_USAGE, error);
    // Answered before any value is checked, so --help works without --scene, --constants or -o.
    if (help) {
        std::fputs(Usage().c_str(), stdout);
        return EXIT_DONE;
    }
    if (SceneIndexOf(sceneText.c_str()) < 0)
        return Fail(EXIT_USAGE, "--scene wants " + EntryPoints(", ", " or ") + ", not '" + sceneText + "'");
    // Zeroed first, so the fields that no option fills reach the shader as 0.
    FrameConstants constants{};
    ContentOptions content;
    // The values come in the order T,E,EE: "75,1.5,1" gives t 75, e 1.5 and ee 1. When they are
    // refused, the content options are not read and `error` keeps the first reason.
    if (!ParseFrameValues("--constants", constantsText, constants.t, constants.e, constants.ee, error) ||
        !ReadContentOptions(texts, content, error))
        return Fail(EXIT_USAGE, error);
    const int width = content.width, height = content.height;
    const std::string& scenesPath = content.scenesPath;
    const std::string& songPath = content.songPath;
    if (output.empty()) return Fail(EXIT_USAGE, "no output file: give one with -o");
    if (!HasEnding(output, ".png"))
        return Fail(EXIT_USAGE, "a picture is written as PNG: the output name must end in .png, not '" +
                                    output + "'");
    // The scene is told the picture's size, not that of the padded image: 100x50 is drawn on
    // 112x64, yet x is 100 and y is 50. With the padded size the picture would be framed for
    // pixels that are cropped away.
    constants.x = static_cast<float>(width);
    constants.y = static_cast<float>(height);

    // Edited content is read and checked before anything else is done.
    std::string scenes;
    if (!scenesPath.empty() && !LoadSceneFile(scenesPath, scenes, error))
        return Fail(EXIT_FAILED, error);
    // Loaded for its checks alone: phase and flash come from --constants, and nothing below reads
    // `song`.
    SongFile song;
    if (!songPath.empty() && !LoadSongFile(songPath.c_str(), &song, &error))
        return Fail(EXIT_FAILED, error);

    // In place before the output is opened, so a stop from here on is noticed by the tests below
    // and the unfinished output is removed.
    InstallStopHandlers();
    OutputFile out;
    SceneRenderer renderer;
    // Declared after the two objects it refers to, so it is destroyed before them; it covers every
    // return below.
    const SceneRunCleanup cleanup{renderer, out};
    if (!OpenOutput(out, output, error)) return Fail(FailedOrStopped(), error);
    // Padded to whole tiles, with no scene compiled yet: only the entry point asked for is
    // compiled, further down. A null source selects the built-in scenes and also spares them the
    // trial in a child process.
    const SceneRendererDesc desc{width, height, true, false, scenesPath.empty() ? nullptr : &scenes,
                                 scenesPath};
    const bool created = CreateSceneRenderer(renderer, desc, error);
    // Tested before `created`: a stop can make the creation fail too, and is then reported as a
    // stop, not as a device error.
    if (StopSignal() != 0) return ReportStopped("scene-still");
    if (!created) return Fail(EXIT_FAILED, error);
    int pipeline = -1;
    // The work writes `pipeline` and `error` from another thread, but this call returns only once
    // it has finished, so both can be read afterwards.
    WhileAnsweringStops(out, "scene-still",
                        [&] { pipeline = AddScenePipeline(renderer, sceneText.c_str(), "", error); });
    // A stop abandons the drawing (scene_renderer.h).
    const bool drawn = pipeline >= 0 && DrawScene(renderer, pipeline, constants, error) &&
                       ReadSceneImage(renderer, error);
    if (StopSignal() != 0) return ReportStopped("scene-still");
    if (!drawn) return Fail(EXIT_FAILED, error);
    // The cast comes first so that the whole product is computed in size_t; 480x272 takes 391,680
    // bytes.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    CropToRgb(renderer, rgb.data());
    // Committed only after the whole PNG is written and flushed; until then any return lets
    // `cleanup` discard the output.
    if (!WritePng(out.file, out.path, rgb.data(), width, height, error) ||
        !CommitOutput(out, error))
        return Fail(EXIT_FAILED, error);
    // Nine significant digits are enough to give back the exact float, so the printed values can
    // be passed to --constants again.
    std::printf("%s t=%.9g e=%.9g ee=%.9g %dx%d -> %s\n", sceneText.c_str(), constants.t,
                constants.e, constants.ee, width, height, output.c_str());
    return EXIT_DONE;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before Run, which would read a trial child's arguments as an ordinary command
    // line.
    if (IsSceneTrial(argc, argv)) return RunSceneTrial();
    return Run(argc, argv);
}
