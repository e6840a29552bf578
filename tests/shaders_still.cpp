// scene_still - renders one frame of one scene to a PNG, for looking at the
// scenes while working on them.
//
//     scene_still P2 75 1.5 1 480 272 tunnel.png
//     (entry point, t, e, ee, width, height, output file)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/shaders_render.h"

namespace {

// Turns seven command-line arguments into one rendered picture. All the numbers are parsed before
// a device is opened, so a mistyped command costs no rendering work. The device is then opened,
// used for one pipeline and one frame, and closed before the PNG is written. The exit code is 2
// for a bad command, 1 for a failure while rendering or writing, and 0 on success.
bool parse_float(const char* text, float& out) {
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end != text && *end == '\0';
}

bool parse_size(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Rejects empty text and trailing characters such as "480px". The range is checked while the
    // value is still a long, so the cast to int cannot lose digits; a number too big for long
    // comes back as its limit and fails here too.
    if (end == text || *end != '\0' || value < 16 || value > 8192) return false;
    out = static_cast<int>(value);
    return true;
}

int usage(const char* why) {
    std::fprintf(stderr,
                 "scene_still: %s\n"
                 "usage: scene_still P1|P2|P3 T E EE WIDTH HEIGHT OUT.png\n"
                 "  T, E, EE: scene time, music phase, flash value; sizes 16 to 8192\n",
                 why);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) return usage("expected 7 arguments");
    const char* entry = argv[1];
    if (std::strcmp(entry, "P1") != 0 && std::strcmp(entry, "P2") != 0 &&
        std::strcmp(entry, "P3") != 0)
        return usage("the entry point must be P1, P2 or P3");
    // x and y stay 0, which makes scene_render_frame use the image size.
    SceneFrame frame;
    if (!parse_float(argv[2], frame.t) || !parse_float(argv[3], frame.e) ||
        !parse_float(argv[4], frame.ee))
        return usage("T, E and EE must be numbers");
    int width = 0, height = 0;
    if (!parse_size(argv[5], width) || !parse_size(argv[6], height))
        return usage("WIDTH and HEIGHT must be whole numbers from 16 to 8192");

    SceneRender render;
    std::string error;
    if (!scene_render_open(render, width, height, error)) {
        std::fprintf(stderr, "scene_still: %s\n", error.c_str());
        return 1;
    }
    const int pipeline = scene_render_pipeline(render, entry, "", error);
    if (pipeline < 0) {
        std::fprintf(stderr, "scene_still: %s\n", error.c_str());
        scene_render_close(render);
        return 1;
    }
    const std::vector<uint8_t> rgba = scene_render_frame(render, pipeline, frame);
    // The pixels are already in rgba, so closing here serves both the failed and the successful
    // frame.
    scene_render_close(render);
    if (rgba.empty()) {
        std::fprintf(stderr, "scene_still: reading the frame back failed\n");
        return 1;
    }
    if (!write_png(argv[7], rgba.data(), width, height, error)) {
        std::fprintf(stderr, "scene_still: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s t=%g e=%g ee=%g %dx%d -> %s\n", entry, frame.t, frame.e, frame.ee, width, height,
                argv[7]);
    return 0;
}
