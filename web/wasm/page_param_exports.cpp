// page_param_exports.cpp - the rules of the page's URL parameters, which are
// the tools' own (base/scene_values.h, host/music_values.h): a text
// that capture refuses, the page refuses too, in the page's words.
//
// JavaScript hands a parameter's text over as UTF-8 in memory from malloc,
// with its length (web/wasm_heap.js). A call returns 1 when it takes the
// text, its value then in PageValues(), or 0 with the reason in PageMessage().
#include <emscripten/emscripten.h>

#include <cstddef>
#include <string>

#include "base/scene_values.h"
#include "host/music_values.h"
#include "web/wasm/page_start.h"

namespace {

std::string Message;
double Values[3];

int Refused(std::string reason) {
    Message = std::move(reason);
    return 0;
}

// "179.966": whole milliseconds as decimal text.
std::string SecondsText(int64_t milliseconds) {
    std::string fraction = std::to_string(milliseconds % 1000);
    return std::to_string(milliseconds / 1000) + "." + std::string(3 - fraction.size(), '0') +
           fraction;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int PagePictureMinSide() { return PICTURE_MIN_SIDE; }
// The reason, by its length: the text it quotes may hold a NUL.
EMSCRIPTEN_KEEPALIVE const char* PageMessage() { return Message.data(); }
EMSCRIPTEN_KEEPALIVE size_t PageMessageBytes() { return Message.size(); }
EMSCRIPTEN_KEEPALIVE const double* PageValues() { return Values; }

// ?w= or ?h= (`side` 0 or 1): a whole number of pixels within the limits.
EMSCRIPTEN_KEEPALIVE int PagePictureSide(int side, const char* chars, size_t length) {
    const std::string text(chars, length);
    const std::string name = side == 0 ? "width" : "height";
    long long pixels = 0;
    if (!ParseWholeNumber(text, pixels)) {
        return Refused("The picture " + name + " \"" + text +
                       "\" is not a whole number of pixels (try ?w=640&h=360).");
    }
    if (pixels < PICTURE_MIN_SIDE || pixels > PICTURE_MAX_SIDE) {
        return Refused("The picture " + name + " must be from " + std::to_string(PICTURE_MIN_SIDE) +
                       " to " + std::to_string(PICTURE_MAX_SIDE) + " pixels, not " +
                       std::to_string(pixels) + ".");
    }
    Values[0] = static_cast<double>(pixels);
    return 1;
}

// ?constants=T,E,EE, read as capture --constants reads it: the three 32-bit
// floats in PageValues().
EMSCRIPTEN_KEEPALIVE int PageConstants(const char* chars, size_t length) {
    float t = 0, e = 0, ee = 0;
    if (!ParseFrameValues("?constants", std::string(chars, length), t, e, ee, Message)) return 0;
    Values[0] = t;
    Values[1] = e;
    Values[2] = ee;
    return 1;
}

// ?from=SECONDS, read as capture --from reads it, and a start at a frame of
// the song: the seconds in PageValues().
EMSCRIPTEN_KEEPALIVE int PageFrom(const char* chars, size_t length) {
    const std::string text(chars, length);
    double seconds = 0.0;
    if (!ParseDecimal(text, seconds) || seconds < 0.0) {
        return Refused("?from wants a song position in seconds, such as ?from=60, not \"" + text +
                       "\".");
    }
    if (FrameAtOrAfterSeconds(seconds, FROM_FPS) >= SongFrameCount(FROM_FPS)) {
        return Refused("?from=" + text + " is too late: the last start allowed is ?from=" +
                       SecondsText(LatestStartMilliseconds(FROM_FPS)) +
                       ", the song's last frame.");
    }
    Values[0] = seconds;
    return 1;
}

}  // extern "C"
