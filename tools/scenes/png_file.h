// png_file.h - pictures as 8-bit RGB PNG files (libpng): written by capture and
// scene-still, read by the tests that compare pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes width x height packed RGB pixels (rows top first) to `file`, an
// output the caller then commits (see tools/common/output_file.h). A failure
// names `name` and says why: "cannot write 'x.png': No space left on device".
bool WritePng(std::FILE* file, const std::string& name, const uint8_t* rgb, int width, int height,
              std::string& error);

// Reads any PNG file as packed RGB (alpha dropped, 16-bit channels reduced).
bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height,
             std::string& error);
