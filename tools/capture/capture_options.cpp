#include "tools/capture/capture_options.h"

#include <cctype>

#include "tools/common/command_line.h"
#include "tools/scenes/scene_values.h"

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() <= suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        const unsigned char a = static_cast<unsigned char>(text[text.size() - suffix.size() + i]);
        if (std::tolower(a) != suffix[i]) return false;
    }
    return true;
}

bool ParseSeconds(const char* option, const std::string& text, double& seconds,
                  std::string& error) {
    if (!ParseDecimal(text, seconds) || seconds < 0.0) {
        error = std::string(option) + " wants a time in seconds from 0 on, not '" + text + "'";
        return false;
    }
    return true;
}

}  // namespace

bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& o,
                         std::string& error) {
    o = CaptureOptions{};
    bool help = false;
    std::string size, fps, from, to, still, constants;
    CLI::App app;
    app.set_help_flag();
    app.add_flag("-h,--help", help);
    CLI::Option* output = app.add_option("-o,--output", o.output)->type_name("FILE");
    CLI::Option* sizeOption = app.add_option("--size", size);
    CLI::Option* fpsOption = app.add_option("--fps", fps);
    CLI::Option* fromOption = app.add_option("--from", from);
    CLI::Option* toOption = app.add_option("--to", to);
    CLI::Option* stillOption = app.add_option("--still", still);
    CLI::Option* constantsOption = app.add_option("--constants", constants);
    if (!ParseCommandLine(app, argc, argv,
                          {"(capture --help lists the options)",
                           "(the output file goes after -o)"},
                          error))
        return false;
    if (help) {
        o.mode = CaptureMode::Help;
        return true;
    }

    if (sizeOption->count() > 0) {
        if (!ParsePictureSize(size, o.width, o.height, error)) return false;
        o.sizeGiven = true;
    }
    if (fpsOption->count() > 0) {
        long value = 0;
        if (!ParseWholeNumber(fps, value) || value < 1 || value > CAPTURE_MAX_FPS) {
            error = "--fps wants a whole number of frames per second from 1 to " +
                    std::to_string(CAPTURE_MAX_FPS) + ", not '" + fps + "'";
            return false;
        }
        o.fps = static_cast<int>(value);
    }
    o.hasFrom = fromOption->count() > 0;
    o.hasTo = toOption->count() > 0;
    if (o.hasFrom && !ParseSeconds("--from", from, o.fromSeconds, error)) return false;
    if (o.hasTo && !ParseSeconds("--to", to, o.toSeconds, error)) return false;
    const bool hasStill = stillOption->count() > 0;
    if (hasStill && !ParseSeconds("--still", still, o.stillSeconds, error)) return false;
    if (constantsOption->count() > 0) {
        if (!ParseFrameValues(constants, o.sceneTime, o.musicPhase, o.flash, error)) return false;
        o.hasConstants = true;
    }

    if (output->count() == 0 || o.output.empty()) {
        error = "no output file: give one with -o (capture --help shows how)";
        return false;
    }
    if (o.output == "-") {
        error = "capture writes files, not standard output: give a file name with -o";
        return false;
    }
    if (hasStill || o.hasConstants) {
        o.mode = CaptureMode::Still;
        if (hasStill && o.hasConstants) {
            error = "--still and --constants both pick the frame: give only one of them";
            return false;
        }
        if (o.hasFrom || o.hasTo) {
            error = "--from and --to cut a video; a still takes --still SECONDS";
            return false;
        }
        if (o.hasConstants && fpsOption->count() > 0) {
            error = "--fps has no effect with --constants: the constants are given";
            return false;
        }
        if (!EndsWithNoCase(o.output, ".png")) {
            error = "a still is written as PNG: the output name must end in .png, not '" +
                    o.output + "'";
            return false;
        }
        return true;
    }

    if (EndsWithNoCase(o.output, ".mp4")) {
        o.videoKind = VideoKind::H264Aac;
        // 4:2:0 chroma covers pixels in pairs.
        if (o.width % 2 != 0 || o.height % 2 != 0) {
            error = "H.264 in .mp4 needs an even width and height, not " +
                    std::to_string(o.width) + "x" + std::to_string(o.height) +
                    " (a .mkv takes any size)";
            return false;
        }
    } else if (EndsWithNoCase(o.output, ".mkv")) {
        o.videoKind = VideoKind::Lossless;
    } else {
        error = "the output name must end in .mp4 (H.264 and AAC) or .mkv (lossless FFV1 and "
                "FLAC), not '" + o.output + "'";
        return false;
    }
    if (o.hasFrom && o.hasTo && !(o.fromSeconds < o.toSeconds)) {
        error = "--from must come before --to";
        return false;
    }
    return true;
}

const char* CaptureUsage() {
    return
        "capture - render the demo offline into a video file or a still picture\n"
        "\n"
        "usage:\n"
        "  capture -o demo.mp4 [--size WxH] [--fps N] [--from SECONDS] [--to SECONDS]\n"
        "  capture -o demo.mkv ...             lossless: FFV1 video, FLAC audio\n"
        "  capture --still SECONDS -o frame.png [--size WxH] [--fps N]\n"
        "  capture --constants T,E,EE -o frame.png [--size WxH]\n"
        "\n"
        "options:\n"
        "  -o, --output FILE   .mp4 (H.264 + AAC), .mkv (FFV1 + FLAC) or, for a still, .png\n"
        "  --size WxH          picture size, default 640x360; each side 16 to 8192\n"
        "                      (a side that is not a multiple of 16 is rendered padded up\n"
        "                      to one and cropped back)\n"
        "  --fps N             frames per second, default 30; frame k shows song position\n"
        "                      round(k * 44100 / N) samples\n"
        "  --from SECONDS      first frame: the first at or after this time (default 0)\n"
        "  --to SECONDS        end: frames before this time only (default: the song's end)\n"
        "  --still SECONDS     write the frame a capture at --fps shows at or after SECONDS\n"
        "  --constants T,E,EE  write one frame for scene time T (from 0; the song spans\n"
        "                      0 to 360), music phase E and flash EE, the scene picked\n"
        "                      from T as the demo does: a new one every 60, P1, P2, P3, P1...\n"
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
