/*
 * Puts FFmpeg's integer error codes into words and joins them to the caller's account of what
 * failed.
 */
#include "tools/common/av_error.h"

extern "C" {
#include <libavutil/error.h>
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool AvFail(std::string& error, const std::string& what, int code) {
    error = what + ": " + AvError(code);
    return false;
}
