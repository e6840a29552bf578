// file_bytes.c - see file_bytes.h.
#define _POSIX_C_SOURCE 200809L
#include "tools/packer/file_bytes.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

uint8_t* ReadFileBytes(const char* path, size_t* size, const char** why) {
    *why = "cannot be read";
    FILE* file = fopen(path, "rb");
    if (file == NULL) return NULL;
    struct stat info;
    // Asked of the open file, not the name, so the check and the read concern the same file.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = "is not a regular file";
        fclose(file);
        return NULL;
    }
    if ((uint64_t)info.st_size > MOST_FILE_BYTES) {
        *why = "is 4 GiB or more, more than a packed program holds";
        fclose(file);
        return NULL;
    }
    const size_t expected = (size_t)info.st_size;
    // The extra byte shows growth: a 10-byte file that has grown yields 11 on a read of 11, which
    // differs from the expected 10. It also keeps an empty file from asking malloc for 0 bytes,
    // which may return NULL.
    uint8_t* bytes = (uint8_t*)malloc(expected + 1);
    const size_t got = bytes != NULL ? fread(bytes, 1, expected + 1, file) : 0;
    const int failed = bytes == NULL || ferror(file) || got != expected;
    fclose(file);
    if (failed) {
        if (bytes == NULL) *why = "is too large to read into memory";
        else if (got != expected) *why = "changed size while it was read";
        free(bytes);
        return NULL;
    }
    *size = expected;
    return bytes;
}

