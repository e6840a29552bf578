/*
 * Turns command-line text into whole numbers, decimals, picture sizes and frame values, and tests
 * a path's ending. A number is checked twice: its characters by hand, then its range by strtoll or
 * strtod. The size and frame-value parsers cut their text at the separators, pass the pieces to
 * those number parsers and then apply their own limits. They write their results after the last
 * check, so a refusal sets the error and leaves the caller's values alone.
 */
#include "base/scene_values.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "base/exit_status.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The digits from `at` on; returns how many.
size_t SkipDigits(const std::string& text, size_t& at) {
    const size_t first = at;
    while (at < text.size() && IsDigit(text[at])) ++at;
    return at - first;
}

void SkipSign(const std::string& text, size_t& at) {
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
}

// [+-]digits[.digits] or [+-].digits, then [eE][+-]digits: the shape strtod is
// then trusted to read, so none of its other forms (blanks, hexadecimal,
// infinities) gets through.
bool HasDecimalShape(const std::string& text) {
    size_t at = 0;
    SkipSign(text, at);
    size_t digits = SkipDigits(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits += SkipDigits(text, at);
    }
    // Digits on both sides of the point count together: ".5" and "2." give 1 and pass, "." gives 0
    // and is refused.
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        SkipSign(text, at);
        // Refuses "1e" and "1e+", of which strtod would read just the 1.
        if (SkipDigits(text, at) == 0) return false;
    }
    return at == text.size();
}

}  // namespace

bool ParseWholeNumber(const std::string& text, long long& value) {
    size_t at = 0;
    SkipSign(text, at);
    if (SkipDigits(text, at) == 0 || at != text.size()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    // A number too large for long long shows only in errno, hence the reset before the call; value
    // is overwritten even then.
    return errno == 0 && *end == '\0';
}

bool ParseDecimal(const std::string& text, double& value) {
    if (!HasDecimalShape(text)) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(value);
}

bool ParsePictureSize(const std::string& text, int& width, int& height, std::string& error) {
    const size_t x = text.find_first_of("xX");
    long long w = 0, h = 0;
    // "640x360x2" is cut at the first x, leaving "360x2", which is no whole number.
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

bool ParseFrameValues(const char* name, const std::string& text, float& sceneTime,
                      float& musicPhase, float& flash, std::string& error) {
    const size_t c1 = text.find(',');
    const size_t c2 = c1 == std::string::npos ? c1 : text.find(',', c1 + 1);
    double values[3] = {};
    // Exactly two commas pass: "1,2,3" has c1 = 1 and c2 = 3, so the middle piece is one character
    // from index 2.
    if (c2 == std::string::npos || text.find(',', c2 + 1) != std::string::npos ||
        !ParseDecimal(text.substr(0, c1), values[0]) ||
        !ParseDecimal(text.substr(c1 + 1, c2 - c1 - 1), values[1]) ||
        !ParseDecimal(text.substr(c2 + 1), values[2])) {
        return Refuse(error, std::string(name) +
                                 " wants three numbers T,E,EE (scene time, music phase, flash), "
                                 "not '" + text + "'");
    }
    // The shaders take 32-bit floats: a value beyond their range would draw black.
    for (double v : values) {
        if (!std::isfinite(static_cast<float>(v))) {
            return Refuse(error, std::string(name) + "=" + text +
                                     ": every value must be within the range of a 32-bit float "
                                     "(about 3.4e38)");
        }
    }
    // The scene is picked from the scene time; before 0 there is none.
    if (values[0] < 0.0)
        return Refuse(error, std::string(name) + ": the scene time T must not be negative");
    sceneTime = static_cast<float>(values[0]);
    musicPhase = static_cast<float>(values[1]);
    flash = static_cast<float>(values[2]);
    return true;
}

bool HasEnding(const std::string& path, const std::string& ending) {
    // At least one character must precede the ending, so ".png" alone fails; this also keeps the
    // backward comparison inside path.
    return path.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), path.rbegin(), [](char e, char c) {
               // Only the path's character is lowered, so ending has to be lower case. The cast
               // matters because tolower is undefined for most negative values.
               return e == std::tolower(static_cast<unsigned char>(c));
           });
}
