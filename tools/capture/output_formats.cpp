/*
 * Expands the CAPTURE_FORMATS list into one constant table and looks rows up in it by kind, path
 * ending or losslessness.
 */
#include "tools/capture/output_formats.h"

#include "base/scene_values.h"

namespace {

constexpr OutputFormat FORMATS[] = {
#define CAPTURE_FORMAT_ROW(kind, ...) {VideoKind::kind, __VA_ARGS__},
    CAPTURE_FORMATS(CAPTURE_FORMAT_ROW)
#undef CAPTURE_FORMAT_ROW
};

}  // namespace

// The enum and the table expand from the same list in the same order, so Lossless, value 1,
// indexes row 1.
const OutputFormat& FormatOf(VideoKind kind) { return FORMATS[static_cast<int>(kind)]; }

const OutputFormat* FormatOfName(const std::string& path) {
    for (const OutputFormat& format : FORMATS) {
        if (HasEnding(path, format.ending)) return &format;
    }
    return nullptr;
}

const OutputFormat& PartFormat() {
    for (const OutputFormat& format : FORMATS) {
        if (format.lossless) return format;
    }
    return FORMATS[0];
}

std::string FormatChoices() {
    std::string text;
    const size_t count = std::size(FORMATS);
    for (size_t i = 0; i < count; ++i) {
        // Only the last row is preceded by " or ": with two rows that is i = 1, and commas appear
        // from three rows on.
        if (i > 0) text += i + 1 == count ? " or " : ", ";
        text += std::string(FORMATS[i].ending) + " (" + FORMATS[i].description + ")";
    }
    return text;
}
