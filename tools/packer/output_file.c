// output_file.c - see output_file.h.
#define _XOPEN_SOURCE 700
#include "tools/packer/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

int OpenOutput(OutputFile* out, const char* path) {
    memset(out, 0, sizeof *out);
    struct stat existing;
    const int exists = stat(path, &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return 0;
    }
    // A link that leads to a file: that file is replaced and the link kept.
    char resolved[PATH_MAX];
    const char* target = exists && realpath(path, resolved) != NULL ? resolved : path;
    // At most 4095 characters pass, and the 13 of ".%08x.tmp" still fit in writePath.
    if (strlen(target) >= sizeof out->target) {
        errno = ENAMETOOLONG;
        return 0;
    }
    strcpy(out->target, target);
    static uint32_t counter;
    for (int attempt = 0; attempt < 16; ++attempt) {
        // The counter changes with every attempt, so a retry within the same second tries another
        // name.
        const uint32_t suffix = ((uint32_t)getpid() * 2654435761U) ^ (uint32_t)time(NULL) ^ (++counter * 40503U);
        snprintf(out->writePath, sizeof out->writePath, "%s.%08x.tmp", out->target, (unsigned)suffix);
        // O_EXCL makes the test for a free name and the creation one step. Only a taken name is
        // worth another try; other errors end the call with open's errno.
        const int fd = open(out->writePath, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return 0;
        }
        // The new file takes the permissions of the one it replaces.
        if (exists && S_ISREG(existing.st_mode)) fchmod(fd, existing.st_mode & 07777);
        out->file = fdopen(fd, "wb");
        if (out->file == NULL) {
            // Kept because close and unlink may overwrite errno.
            const int why = errno;
            close(fd);
            unlink(out->writePath);
            errno = why;
            return 0;
        }
        return 1;
    }
    // All sixteen names were taken; errno is still EEXIST from the last open.
    return 0;
}

int CommitOutput(OutputFile* out) {
    // Read before fclose, which ends the stream. fclose also writes out what is still buffered, so
    // a full disk may show only there.
    const int failed = ferror(out->file);
    const int closed = fclose(out->file) == 0;
    out->file = NULL;
    if (failed || !closed || rename(out->writePath, out->target) != 0) {
        // The stream's error flag says that an earlier write failed but not why, so EIO stands for
        // it; otherwise errno comes from fclose or rename.
        const int why = failed ? EIO : errno;
        unlink(out->writePath);
        errno = why;
        return 0;
    }
    return 1;
}

void DiscardOutput(OutputFile* out) {
    if (out->file != NULL) fclose(out->file);
    out->file = NULL;
    if (out->writePath[0] != 0) unlink(out->writePath);
}
