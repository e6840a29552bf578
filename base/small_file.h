// small_file.h - reading a file a user names as content (a scene file, a song
// file) whole into memory, safely: only a regular file is opened for reading,
// and no more than a little past the most such a file may hold is read. A
// FIFO, a device such as /dev/zero or a directory is refused with the reason,
// never waited on or read without end.
//
//     std::string text, why;
//     if (!ReadSmallFile("my.hlsl", SCENE_FILE_MAX_BYTES, text, why)) ...  // "is a directory"
//     if (text.size() > SCENE_FILE_MAX_BYTES) ...                          // longer than allowed
#pragma once

#include <cstddef>
#include <string>

// Reads at most maxBytes + 1 bytes of the file at `path` into `bytes`: a
// longer file comes back maxBytes + 1 long, for the caller to tell apart.
// Fails with the reason, not naming the file: "is a directory", "is not a
// regular file (a FIFO, a device or a socket)", "cannot open it: No such file
// or directory".
bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& why);
