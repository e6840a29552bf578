// file_bytes.h - the whole of a file read into memory, for the packer's tools.
// Its size is checked before a byte is read: a file larger than a packed
// program can hold is refused at once rather than read whole.
//
//     size_t size;
//     const char* why;
//     uint8_t* bytes = ReadFileBytes(path, &size, &why);   // NULL: why says why
//     ... free(bytes);
#pragma once

#include <stddef.h>
#include <stdint.h>

// What a packed program's 32-bit size field can name, and so the largest
// file the tools read.
#define MOST_FILE_BYTES 0xFFFFFFFEU

// The bytes of the regular file `path` (malloc'd), or NULL and `why`.
uint8_t* ReadFileBytes(const char* path, size_t* size, const char** why);
