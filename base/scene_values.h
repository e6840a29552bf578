// scene_values.h - the values a picture of a scene is asked for with on a
// command line: its size and its frame values. Shared by capture and
// scene-still, so both take and refuse the same text in the same words.
#pragma once

#include <string>

constexpr int PICTURE_MIN_SIDE = 16;
constexpr int PICTURE_MAX_SIDE = 8192;

// "640x360" (or "640X360"), each side PICTURE_MIN_SIDE to PICTURE_MAX_SIDE.
bool ParsePictureSize(const std::string& text, int& width, int& height, std::string& error);

// "T,E,EE": scene time (0 on), music phase and flash, each a finite 32-bit float.
// `name` is how the caller's user gives the text ("--constants", or the
// page's "?constants"), for the messages.
bool ParseFrameValues(const char* name, const std::string& text, float& sceneTime,
                      float& musicPhase, float& flash, std::string& error);

// Numbers as people type them, and only those: a whole number is an optional
// sign and digits ("-12", "+7"); a decimal number also takes a point and an
// exponent ("1.5", ".5", "2.", "1e-3"), and must be finite. Blanks, hexadecimal
// ("0x10"), "inf" and "nan" are refused, whatever strtod would read.
bool ParseWholeNumber(const std::string& text, long long& value);
bool ParseDecimal(const std::string& text, double& value);

// True when `path` is a name followed by `ending` (lower case: ".png") in any
// case. PNG is the one kind of picture the tools write; videos are told by
// their ending too.
bool HasEnding(const std::string& path, const std::string& ending);
