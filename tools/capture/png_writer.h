// png_writer.h - one RGB picture as an 8-bit PNG file (libpng).
#pragma once

#include <cstdint>
#include <string>

// Writes width x height packed RGB pixels (rows top first) to `path`. Returns
// false with a reason; a half-written file is removed.
bool WritePng(const std::string& path, const uint8_t* rgb, int width, int height,
              std::string& error);
