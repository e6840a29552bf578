#include "tools/capture/capture_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// A whole decimal number, nothing before or after it.
bool ParseInt(const char* text, long& value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// A finite decimal number, nothing before or after it.
bool ParseNumber(const char* text, double& value) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool ParseSize(const char* text, int& width, int& height, std::string& error) {
    const char* x = std::strpbrk(text, "xX");
    long w = 0, h = 0;
    if (x == nullptr || !ParseInt(std::string(text, x).c_str(), w) || !ParseInt(x + 1, h)) {
        error = std::string("--size wants WIDTHxHEIGHT, e.g. 640x360, not '") + text + "'";
        return false;
    }
    if (w < CAPTURE_MIN_SIDE || h < CAPTURE_MIN_SIDE || w > CAPTURE_MAX_SIDE ||
        h > CAPTURE_MAX_SIDE) {
        error = std::string("--size ") + text + ": width and height must be from " +
                std::to_string(CAPTURE_MIN_SIDE) + " to " + std::to_string(CAPTURE_MAX_SIDE);
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool ParseSeconds(const char* option, const char* text, double& seconds, std::string& error) {
    if (!ParseNumber(text, seconds) || seconds < 0.0) {
        error = std::string(option) + " wants a time in seconds from 0 on, not '" + text + "'";
        return false;
    }
    return true;
}

bool ParseConstants(const char* text, CaptureOptions& o, std::string& error) {
    const std::string s = text;
    const size_t c1 = s.find(',');
    const size_t c2 = c1 == std::string::npos ? c1 : s.find(',', c1 + 1);
    double t = 0, e = 0, ee = 0;
    if (c2 == std::string::npos || s.find(',', c2 + 1) != std::string::npos ||
        !ParseNumber(s.substr(0, c1).c_str(), t) ||
        !ParseNumber(s.substr(c1 + 1, c2 - c1 - 1).c_str(), e) ||
        !ParseNumber(s.substr(c2 + 1).c_str(), ee)) {
        error = "--constants wants three numbers T,E,EE (scene time, music phase, flash), not '" +
                s + "'";
        return false;
    }
    // The scene is picked from the scene time; before 0 there is none.
    if (t < 0.0) {
        error = "--constants: the scene time T must not be negative";
        return false;
    }
    o.hasConstants = true;
    o.sceneTime = static_cast<float>(t);
    o.musicPhase = static_cast<float>(e);
    o.flash = static_cast<float>(ee);
    return true;
}

}  // namespace

bool ParseCaptureOptions(int argc, const char* const* argv, CaptureOptions& o,
                         std::string& error) {
    o = CaptureOptions{};
    bool hasStill = false, hasFps = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            o.mode = CaptureMode::Help;
            return true;
        }
        const bool takesValue = arg == "-o" || arg == "--output" || arg == "--size" ||
                                arg == "--fps" || arg == "--from" || arg == "--to" ||
                                arg == "--still" || arg == "--constants";
        if (!takesValue) {
            error = arg.size() > 0 && arg[0] == '-'
                        ? "unknown option '" + arg + "' (capture --help lists the options)"
                        : "unexpected argument '" + arg + "' (the output file goes after -o)";
            return false;
        }
        if (i + 1 >= argc) {
            error = arg + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        if (arg == "-o" || arg == "--output") {
            o.output = value;
        } else if (arg == "--size") {
            if (!ParseSize(value, o.width, o.height, error)) return false;
        } else if (arg == "--fps") {
            long fps = 0;
            if (!ParseInt(value, fps) || fps < 1 || fps > CAPTURE_MAX_FPS) {
                error = std::string("--fps wants a whole number of frames per second from 1 to ") +
                        std::to_string(CAPTURE_MAX_FPS) + ", not '" + value + "'";
                return false;
            }
            o.fps = static_cast<int>(fps);
            hasFps = true;
        } else if (arg == "--from") {
            if (!ParseSeconds("--from", value, o.fromSeconds, error)) return false;
            o.hasFrom = true;
        } else if (arg == "--to") {
            if (!ParseSeconds("--to", value, o.toSeconds, error)) return false;
            o.hasTo = true;
        } else if (arg == "--still") {
            if (!ParseSeconds("--still", value, o.stillSeconds, error)) return false;
            hasStill = true;
        } else {
            if (!ParseConstants(value, o, error)) return false;
        }
    }

    if (o.output.empty()) {
        error = "no output file: give one with -o (capture --help shows how)";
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
        if (o.hasConstants && hasFps) {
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
        "  --constants T,E,EE  write one frame for scene time T (0 to 360), music phase E\n"
        "                      and flash EE, scene picked from T as the demo does\n"
        "  -h, --help          this text\n"
        "\n"
        "The same arguments always give the same frames, and --from/--to give exactly the\n"
        "frames of a whole capture, so stretches rendered apart can be joined.\n"
        "Ctrl-C stops early and still finishes the file, so what was rendered plays.\n"
        "Exit status: 0 done, 1 failed, 2 bad command line, 130 stopped by Ctrl-C.\n";
}
