/*
 * Turns capture's command line into checked settings, and the table of its options into help text.
 * DeclareCaptureOptions registers the table's rows with CLI11, whose parse stores the raw texts in
 * a CaptureTexts; ReadCaptureOptions then converts those and checks them against each other. The
 * CaptureTexts must stay in place from declaring to parsing, because CLI11 holds references to its
 * strings. Reading stops at the first text it refuses, so after a failure the settings may be half
 * filled and only the error message counts.
 */
#include "tools/capture/capture_options.h"

#include <filesystem>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "base/exit_status.h"
#include "base/scene_values.h"
#include "tools/common/command_line.h"

namespace {

struct Declaration {
    const char* names;
    // The placeholder shown in the help. "FILE" also marks a file name, which ReadCaptureOptions
    // makes absolute before passing it on.
    const char* value;
    FarmUse farmUse;
    const char* help;
};

// Expanded from the same list as the enum CaptureOption, so a row's index is its option's id; code
// here indexes the table, the texts and the options alike with it.
constexpr Declaration DECLARATIONS[CAPTURE_OPTION_COUNT] = {
#define CAPTURE_OPTION_ROW(id, names, value, farmUse, help) {names, value, FarmUse::farmUse, help},
    CAPTURE_OPTIONS(CAPTURE_OPTION_ROW)
#undef CAPTURE_OPTION_ROW
};

// Where the help texts start; names too long for the column are followed by a single space
// instead.
constexpr int HELP_COLUMN = 22;

bool ParseSeconds(const char* option, const std::string& text, double& seconds,
                  std::string& error) {
    if (!ParseDecimal(text, seconds) || seconds < 0.0)
        return Refuse(error, std::string(option) + " wants a time in seconds from 0 on, not '" +
                                 text + "'");
    return true;
}

// Pixel formats that cover pixels in pairs (4:2:0) want an even picture.
bool NeedsEvenSize(const OutputFormat& format) {
    // The two log2 fields tell how often the colour planes are halved across and down: 1 and 1 for
    // 4:2:0, 0 and 0 for 4:4:4. Halving in either direction asks for both sides to be even. A
    // format name FFmpeg does not know gives null and makes no demand.
    const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(av_get_pix_fmt(format.pixelFormat));
    return pixels != nullptr && (pixels->log2_chroma_w > 0 || pixels->log2_chroma_h > 0);
}

std::string OptionLine(const Declaration& d) {
    std::string names = d.names;
    // "-o,--output" is CLI11's spelling; the help shows "-o, --output".
    if (names.find(',') != std::string::npos) names.replace(names.find(','), 1, ", ");
    std::string line = "  " + names + " " + d.value;
    // "  --fps N" is 9 characters long and gets 13 spaces to reach column 22; "  --export-scenes
    // FILE" is already 22 long and gets one.
    line.append(line.size() < HELP_COLUMN ? HELP_COLUMN - line.size() : 1, ' ');
    for (const char* c = d.help; *c != '\0'; ++c) {
        line += *c;
        if (*c == '\n') line.append(HELP_COLUMN, ' ');
    }
    return line + "\n";
}

}  // namespace

void DeclareCaptureOptions(CLI::App& app, CaptureTexts& texts, bool farm) {
    for (int id = 0; id < CAPTURE_OPTION_COUNT; ++id) {
        const Declaration& d = DECLARATIONS[id];
        // A skipped option keeps its null pointer in `texts`, so Given is false for it and
        // ReadCaptureOptions can serve a farm's texts too.
        if (farm && d.farmUse == FarmUse::CAPTURE_ONLY) continue;
        CLI::Option* option = app.add_option(d.names, texts.value[id]);
        if (std::string(d.value) == "FILE") option->type_name("FILE");
        texts.option[id] = option;
    }
}

bool ReadCaptureOptions(const CaptureTexts& t, CaptureOptions& o, std::string& error) {
    // Back to the defaults first, so that nothing from an earlier reading stays and options not
    // given keep their default values.
    o = CaptureOptions{};
    o.output = t.value[CAPTURE_OUTPUT];
    if (t.Given(CAPTURE_SIZE)) {
        if (!ParsePictureSize(t.value[CAPTURE_SIZE], o.width, o.height, error)) return false;
        o.sizeGiven = true;
    }
    if (t.Given(CAPTURE_FPS)) {
        long long value = 0;
        // The range is checked on the long long, so the cast to int below cannot cut anything off.
        if (!ParseWholeNumber(t.value[CAPTURE_FPS], value) || value < 1 || value > CAPTURE_MAX_FPS)
            return Refuse(error, "--fps wants a whole number of frames per second from 1 to " +
                                     std::to_string(CAPTURE_MAX_FPS) + ", not '" +
                                     t.value[CAPTURE_FPS] + "'");
        o.fps = static_cast<int>(value);
    }
    o.hasFrom = t.Given(CAPTURE_FROM);
    o.hasTo = t.Given(CAPTURE_TO);
    if (o.hasFrom && !ParseSeconds("--from", t.value[CAPTURE_FROM], o.fromSeconds, error))
        return false;
    if (o.hasTo && !ParseSeconds("--to", t.value[CAPTURE_TO], o.toSeconds, error)) return false;
    const bool hasStill = t.Given(CAPTURE_STILL);
    if (hasStill && !ParseSeconds("--still", t.value[CAPTURE_STILL], o.stillSeconds, error))
        return false;
    if (t.Given(CAPTURE_CONSTANTS)) {
        if (!ParseFrameValues("--constants", t.value[CAPTURE_CONSTANTS], o.sceneTime,
                              o.musicPhase, o.flash, error))
            return false;
        o.hasConstants = true;
    }
    o.scenesPath = t.value[CAPTURE_SCENES];
    o.songPath = t.value[CAPTURE_SONG];
    // Each PASSED option that was given adds two entries, its name and its value. File names are
    // resolved here, against the current directory: with /work/a as that directory, "../my.song"
    // becomes "/work/my.song". Options left out are not passed on, so a task applies its own
    // defaults to them.
    for (int id = 0; id < CAPTURE_OPTION_COUNT; ++id) {
        if (DECLARATIONS[id].farmUse != FarmUse::PASSED || !t.Given(CaptureOption(id))) continue;
        const bool file = std::string(DECLARATIONS[id].value) == "FILE";
        if (file && t.value[id].empty())
            return Refuse(error, t.option[id]->get_name() + " needs a file name");
        o.passedOn.insert(o.passedOn.end(),
                          {t.option[id]->get_name(),
                           file ? std::filesystem::absolute(t.value[id]).lexically_normal().string()
                                : t.value[id]});
    }
    // Handled before the rules on -o, since this mode takes no output option. The loop refuses
    // whatever else was given, so an option added to the table is covered without a change here.
    // Values were parsed above, so a malformed --fps is reported before this conflict.
    if (t.Given(CAPTURE_EXPORT_SCENES)) {
        o.mode = CaptureMode::ExportScenes;
        o.exportScenesPath = t.value[CAPTURE_EXPORT_SCENES];
        for (int id = 0; id < CAPTURE_OPTION_COUNT; ++id) {
            if (id != CAPTURE_EXPORT_SCENES && t.Given(CaptureOption(id))) {
                error = "--export-scenes goes alone: it writes the built-in scenes and stops";
                return false;
            }
        }
        if (o.exportScenesPath.empty()) return Refuse(error, "--export-scenes needs a file name");
        return true;
    }

    // From here on the mode is a still or a video, and both need an output name.
    if (!t.Given(CAPTURE_OUTPUT) || o.output.empty())
        return Refuse(error, "no output file: give one with -o (capture --help shows how)");
    if (o.output == "-")
        return Refuse(error, "capture writes files, not standard output: give a file name with -o");
    // Either option makes it a still. Options that would have no effect are refused instead of
    // ignored, but --fps stays allowed with --still, where the rate decides which frame is at or
    // after the given time.
    if (hasStill || o.hasConstants) {
        o.mode = CaptureMode::Still;
        if (hasStill && o.hasConstants) {
            error = "--still and --constants both pick the frame: give only one of them";
            return false;
        }
        if (o.hasFrom || o.hasTo)
            return Refuse(error, "--from and --to cut a video; a still takes --still SECONDS");
        if (o.hasConstants && t.Given(CAPTURE_FPS))
            return Refuse(error, "--fps has no effect with --constants: the constants are given");
        if (!HasEnding(o.output, ".png")) {
            return Refuse(error, "a still is written as PNG: the output name must end in .png, "
                                 "not '" + o.output + "'");
        }
        return true;
    }

    // For a video the output name's ending alone chooses the format; there is no separate option
    // for it.
    const OutputFormat* format = FormatOfName(o.output);
    if (format == nullptr) {
        return Refuse(error, "the output name must end in " + FormatChoices() + ", not '" +
                                 o.output + "'");
    }
    o.videoKind = format->kind;
    // Checked only now, because the rule depends on the format: 641x360 is refused for one with
    // halved colour planes and accepted for one without.
    if (NeedsEvenSize(*format) && (o.width % 2 != 0 || o.height % 2 != 0)) {
        return Refuse(error, std::string(format->description) + " in " + format->ending +
                                 " needs an even width and height, not " +
                                 std::to_string(o.width) + "x" + std::to_string(o.height));
    }
    // Equal times are refused as well: the end is exclusive, so --from 5 --to 5 would hold no
    // frame. With only one of them given there is nothing to compare, as the song's length is not
    // known here.
    if (o.hasFrom && o.hasTo && !(o.fromSeconds < o.toSeconds))
        return Refuse(error, "--from must come before --to");
    return true;
}

bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& o,
                         std::string& error) {
    // Needed here too, because --help returns before ReadCaptureOptions does its own reset.
    o = CaptureOptions{};
    bool help = false;
    CaptureTexts texts;
    CLI::App app;
    // Without a name this removes CLI11's built-in help flag, which would break off the parse with
    // its own text. The plain flag added next only sets a bool, so help comes back as a mode.
    app.set_help_flag();
    app.add_flag("-h,--help", help);
    DeclareCaptureOptions(app, texts, false);
    if (!ParseCommandLine(app, argc, argv,
                          {"(capture --help lists the options)",
                           "(the output file goes after -o)"},
                          error))
        return false;
    // Help wins over missing or conflicting options, since their values have not been read yet; a
    // command line that does not parse has already failed above.
    if (help) {
        o.mode = CaptureMode::Help;
        return true;
    }
    return ReadCaptureOptions(texts, o, error);
}

std::string CaptureOptionsUsage(bool farm) {
    std::string text;
    for (const Declaration& d : DECLARATIONS) {
        if (farm && d.farmUse == FarmUse::CAPTURE_ONLY) continue;
        text += OptionLine(d);
        // Compares addresses, which works because `d` refers to the table's own element; a copy
        // would never match. The list of formats goes right under the output option's line.
        if (&d != &DECLARATIONS[CAPTURE_OUTPUT]) continue;
        for (int kind = 0; kind < VIDEO_KIND_COUNT; ++kind) {
            const OutputFormat& f = FormatOf(VideoKind(kind));
            // The two extra spaces set the endings in under the help text. A farm's lossy films
            // carry a remark, since they are encoded from the joined parts.
            text += std::string(HELP_COLUMN + 2, ' ') + f.ending + "  " + f.description +
                    (farm && !f.lossless ? ", encoded once from the joined lossless parts" : "") +
                    "\n";
        }
        // A farm takes neither --still nor --constants, so its help leaves the PNG line out.
        if (!farm) text += std::string(HELP_COLUMN + 2, ' ') + ".png  a still (--still, --constants)\n";
    }
    return text;
}

std::string CaptureUsage() {
    // -h is written out by hand below because ParseCaptureOptions adds it outside the option
    // table.
    return "capture - render the demo offline into a video file or a still picture\n"
           "\n"
           "usage:\n"
           "  capture -o demo.mp4 [--size WxH] [--fps N] [--from SECONDS] [--to SECONDS]\n"
           "  capture -o demo.mkv ...             lossless: FFV1 video, FLAC audio\n"
           "  capture --still SECONDS -o frame.png [--size WxH] [--fps N]\n"
           "  capture --constants T,E,EE -o frame.png [--size WxH]\n"
           "  capture ... --scenes my.hlsl --song my.song    edited scenes and song\n"
           "  capture --export-scenes my.hlsl                the built-in scenes, to edit\n"
           "\n"
           "options:\n" +
           CaptureOptionsUsage(false) +
           "  -h, --help          this text\n"
           "\n"
           "The same arguments always give the same frames, and --from/--to give exactly the\n"
           "frames of a whole capture, so stretches rendered apart can be joined.\n"
           "The output appears under its name only once it is complete. Ctrl-C or SIGTERM\n"
           "stops after the frame being rendered and keeps what was rendered, playable, as\n"
           "NAME.partial.EXT (demo.partial.mp4, or the next free NAME.partial-2.EXT...);\n"
           "a second signal ends at once.\n"
           "Exit status: 0 done, 1 failed, 2 bad command line, 130 stopped by SIGINT,\n"
           "143 stopped by SIGTERM.\n";
}

std::string PartialName(const std::string& output) {
    // Only the last ending is split off: "out/a.b.mp4" gives "out/a.b.partial.mp4". The ending
    // stays last, so the name still tells the format, and a name without one, "demo", gives
    // "demo.partial".
    const std::filesystem::path path = output;
    return (path.parent_path() / (path.stem().string() + ".partial" + path.extension().string()))
        .string();
}
