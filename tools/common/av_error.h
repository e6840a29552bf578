// av_error.h - FFmpeg's error codes in words, for the tools that read and
// write media files through it.
//
//     const int result = avformat_write_header(format, nullptr);
//     if (result < 0) return AvFail(error, "cannot write '" + path + "'", result);
//     // error: "cannot write 'demo.mp4': No space left on device"
#pragma once

#include <string>

// FFmpeg's text for an error code, e.g. "Invalid data found when processing input".
std::string AvError(int code);

// Sets `error` to "what: " and the text for `code`; returns false, for
// `return AvFail(...)` in calls that report failure as false.
bool AvFail(std::string& error, const std::string& what, int code);
