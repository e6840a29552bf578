// capture_options.h - the command line of the capture tool (see CaptureUsage):
// its options declared once, read and checked.
//
// CAPTURE_OPTIONS is the one list of capture's options. capture reads its
// command line from it, capture-farm takes the same options (those a farm
// uses) and passes them on to every task, and both usage texts list them from
// it. A new option is a line here and its use in ReadCaptureOptions and the
// code that acts on it.
//
// Reading only looks at the text: it needs no song, no device and no file
// system, so every rule about the command line lives here in one place.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/music_values.h"  // CAPTURE_FRAME_RATE, the default rate
#include "shaders/scene_interface.h"
#include "tools/common/content_options.h"
#include "tools/capture/output_formats.h"

// "P1, P2, P3, ": the scenes in the order the demo shows them, for a help text.
#define CAPTURE_SCENE_IN_TURN(entry, ...) #entry ", "

// A row of the options every content tool shares (tools/common/content_options.h).
#define CAPTURE_CONTENT_ROW(X, id, farmUse)                                                   \
    X(id, CONTENT_OPTION_DECLARATIONS[CONTENT_##id].names, CONTENT_OPTION_DECLARATIONS[CONTENT_##id].value, \
      farmUse, CONTENT_OPTION_DECLARATIONS[CONTENT_##id].help)

// X(id, names, value, farm use, help). Farm use: PASSED options reach every
// task of capture-farm as given; STRETCH ones capture-farm sets for each task
// (its part, its stretch); CAPTURE_ONLY ones a farm does not take. The help
// text's lines after the first are indented under it.
#define CAPTURE_OPTIONS(X)                                                                    \
    X(OUTPUT, "-o,--output", "FILE", STRETCH, "the file to write, by its ending:")            \
    CAPTURE_CONTENT_ROW(X, SIZE, PASSED)                                                       \
    X(FPS, "--fps", "N", PASSED,                                                              \
      "frames per second, default 30; frame k shows song position\n"                          \
      "round(k * 44100 / N) samples")                                                         \
    X(FROM, "--from", "SECONDS", STRETCH,                                                     \
      "first frame: the first at or after this time (default 0)")                             \
    X(TO, "--to", "SECONDS", STRETCH,                                                         \
      "end: frames before this time only (default: the song's end)")                          \
    X(STILL, "--still", "SECONDS", CAPTURE_ONLY,                                              \
      "write the frame a capture at --fps shows at or after SECONDS")                         \
    X(CONSTANTS, "--constants", "T,E,EE", CAPTURE_ONLY,                                       \
      "write one frame for scene time T (from 0; the song spans\n"                            \
      "0 to 360), music phase E and flash EE, the scene picked\n"                             \
      "from T as the demo does: a new one every 60, "                                         \
      SCENES(CAPTURE_SCENE_IN_TURN) "and round again")                                        \
    CAPTURE_CONTENT_ROW(X, SCENES, PASSED)                                                     \
    CAPTURE_CONTENT_ROW(X, SONG, PASSED)                                                       \
    X(EXPORT_SCENES, "--export-scenes", "FILE", CAPTURE_ONLY,                                 \
      "write the built-in scenes' HLSL, a starting point for --scenes")

// The help's "every 60" in scene time.
static_assert(SCENE_TIME_PER_UNIT * UNITS_PER_SCENE == 60.0f, "a new scene every 60");

enum CaptureOption {
#define CAPTURE_OPTION_ID(id, ...) CAPTURE_##id,
    CAPTURE_OPTIONS(CAPTURE_OPTION_ID)
#undef CAPTURE_OPTION_ID
    CAPTURE_OPTION_COUNT
};

enum class FarmUse { PASSED, STRETCH, CAPTURE_ONLY };

// The options' texts as given, before they are checked.
struct CaptureTexts {
    std::string value[CAPTURE_OPTION_COUNT];
    const CLI::Option* option[CAPTURE_OPTION_COUNT] = {};  // null: not declared
    bool Given(CaptureOption id) const { return option[id] != nullptr && option[id]->count() > 0; }
};

enum class CaptureMode {
    Video,  // a stretch of frames with the soundtrack, in a format of output_formats.h
    Still,  // one frame as a PNG
    ExportScenes,  // --export-scenes: write the built-in scenes' HLSL and stop
    Help,   // --help: print the usage and stop
};

struct CaptureOptions {
    CaptureMode mode = CaptureMode::Video;
    VideoKind videoKind = VideoKind::H264Aac;
    std::string output;
    int width = 640;
    int height = 360;
    bool sizeGiven = false;  // --size was on the command line
    int fps = CAPTURE_FRAME_RATE;
    bool hasFrom = false;
    double fromSeconds = 0.0;
    bool hasTo = false;
    double toSeconds = 0.0;
    double stillSeconds = 0.0;  // Still without constants: the frame at or after this time
    bool hasConstants = false;  // Still with given constants: no song needed
    float sceneTime = 0.0f;     // t
    float musicPhase = 0.0f;    // e
    float flash = 0.0f;         // ee
    std::string scenesPath;     // --scenes: "" for the built-in scenes
    std::string songPath;       // --song: "" for the built-in song
    std::string exportScenesPath;
    // The PASSED options as given, "--size", "160x96", ..., for capture-farm's
    // tasks; a file's name made absolute, since a task may start elsewhere.
    std::vector<std::string> passedOn;
};

constexpr int CAPTURE_MAX_FPS = 240;

// Adds capture's options to `app`, all of them or (`farm`) those a farm takes.
void DeclareCaptureOptions(CLI::App& app, CaptureTexts& texts, bool farm);

// Checks the texts and fills `options`. Returns false with a one-line reason
// in `error` for anything it cannot use; nothing is guessed.
bool ReadCaptureOptions(const CaptureTexts& texts, CaptureOptions& options, std::string& error);

// Declares, parses and reads argv[1..argc-1].
bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& options,
                         std::string& error);

// The options' lines of a usage text: all of them, or (`farm`) a farm's.
std::string CaptureOptionsUsage(bool farm);

// The --help text.
std::string CaptureUsage();

// Where a stopped capture keeps what it rendered, beside its output (or the
// next free name, see CommitOutputBeside): "demo.mp4" -> "demo.partial.mp4".
std::string PartialName(const std::string& output);
