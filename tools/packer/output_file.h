// output_file.h - the tools' one output policy, for the packer's C tools: an
// output is written under a temporary name beside it ("payload.c.3f9a0c1d.tmp"),
// created only where no file has that name, and renamed over its final name
// once it is complete, so a failed run leaves every existing file as it was.
// Through a symbolic link, the file it points to is replaced and the link kept.
// (tools/common/output_file.h is the same policy for the C++ tools.)
//
//     OutputFile out;
//     if (!OpenOutput(&out, "payload.c")) ... errno ...
//     fwrite(bytes, 1, size, out.file);
//     if (!CommitOutput(&out)) ... errno ...   // or DiscardOutput(&out)
#pragma once

#include <stdio.h>

typedef struct OutputFile {
    char target[4096];     // the file the name reaches through its links
    char writePath[4120];  // the temporary file beside it
    FILE* file;
} OutputFile;

// Creates the temporary file and opens it for writing. 0 with errno set when
// the name is a folder (EISDIR), too long, or its folder takes no file.
int OpenOutput(OutputFile* out, const char* path);

// Closes the file and renames it over the final name. 0 with errno set when
// writing or renaming failed; the temporary file is then removed.
int CommitOutput(OutputFile* out);

// Closes and removes the temporary file.
void DiscardOutput(OutputFile* out);
