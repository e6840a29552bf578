/*
 * Turns option text into checked numbers and matches file endings. The picture-size and
 * frame-value parsers split their text at separators, hand the pieces to the strict number
 * parsers, then check ranges; they write their results only once every check has passed. The
 * number parsers may change `value` even when they fail, so callers must go by the return value.
 */
#include "tools/scenes/scene_values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/common/exit_status.h"

bool ParseWholeNumber(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // Success does not clear errno, so an error left from an earlier call would refuse a good
    // number.
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0';
}

bool ParseDecimal(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // strtod reads "inf" and "nan" without an error, so isfinite has to turn them away.
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool ParsePictureSize(const std::string& text, int& width, int& height, std::string& error) {
    // "640x" leaves an empty height and "1x2x3" leaves "2x3"; ParseWholeNumber refuses both.
    const size_t x = text.find_first_of("xX");
    long w = 0, h = 0;
    if (x == std::string::npos || !ParseWholeNumber(text.substr(0, x), w) ||
        !ParseWholeNumber(text.substr(x + 1), h)) {
        error = "--size wants WIDTHxHEIGHT, e.g. 640x360, not '" + text + "'";
        return false;
    }
    if (w < PICTURE_MIN_SIDE || h < PICTURE_MIN_SIDE || w > PICTURE_MAX_SIDE ||
        h > PICTURE_MAX_SIDE) {
        error = "--size " + text + ": width and height must be from " +
                std::to_string(PICTURE_MIN_SIDE) + " to " + std::to_string(PICTURE_MAX_SIDE);
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

bool ParseFrameValues(const std::string& text, float& sceneTime, float& musicPhase, float& flash,
                      std::string& error) {
    // For "1,20,3" c1 is 1 and c2 is 4, so the middle piece starts at 2 and has 4 - 1 - 1 = 2
    // characters.
    const size_t c1 = text.find(',');
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    double values[3] = {};
    if (c2 == std::string::npos || text.find(',', c2 + 1) != std::string::npos ||
        !ParseDecimal(text.substr(0, c1), values[0]) ||
        !ParseDecimal(text.substr(c1 + 1, c2 - c1 - 1), values[1]) ||
        !ParseDecimal(text.substr(c2 + 1), values[2])) {
        error = "--constants wants three numbers T,E,EE (scene time, music phase, flash), not '" +
                text + "'";
        return false;
    }
    // The shaders take 32-bit floats: a value beyond their range would draw black.
    for (double v : values) {
        if (!std::isfinite(static_cast<float>(v))) {
            error = "--constants " + text + ": every value must be within the range of a " +
                    "32-bit float (about 3.4e38)";
            return false;
        }
    }
    // The scene is picked from the scene time; before 0 there is none.
    if (values[0] < 0.0) return Refuse(error, "--constants: the scene time T must not be negative");
    sceneTime = static_cast<float>(values[0]);
    musicPhase = static_cast<float>(values[1]);
    flash = static_cast<float>(values[2]);
    return true;
}

// Only the path's characters are lowered, so `ending` must be lower case: ".png" matches "A.PNG".
// A path that is nothing but the ending does not match.
bool HasEnding(const std::string& path, const std::string& ending) {
    return path.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), path.rbegin(), [](char e, char c) {
               return e == std::tolower(static_cast<unsigned char>(c));
           });
}
