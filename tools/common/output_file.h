// output_file.h - output files that appear whole or not at all.
//
// An output is written under a temporary name in its own folder (created only
// where no file has that name, so nothing another process put there is written
// through) and renamed over its final name only once it is complete, so a run
// that fails or is stopped leaves every existing file as it was. Outputs that are not regular
// files (standard output "-", /dev/null, a pipe, a terminal) are written in
// place, since they cannot be renamed into.
//
//     OutputFile out;
//     std::string error;
//     if (!OpenOutput(out, "song.wav", error)) ...  // makes the temporary file
//     std::fwrite(data, 1, size, out.file);
//     if (!CommitOutput(out, error)) ...             // closes it, renames it into place
//     DiscardOutput(out);                            // or: removes it
//
// Libraries that open files by name themselves (FFmpeg) write to
// out.writePath after ReserveOutput.
//
// A symbolic link stays a link and the file it points to is written, made if
// it does not exist yet. A replaced file keeps its permissions. Waiting for a
// pipe's reader ends at a stop signal, and a second one removes the temporary
// files (tools/common/stop_signal.h).
#pragma once

#include <cstdio>
#include <string>

struct OutputFile {
    std::string path;       // the final name as given; "-" is standard output
    std::string target;     // `path`, or the file its symbolic links lead to
    std::string writePath;  // where the bytes go: a temporary name beside `target`, or `path`
    std::FILE* file = nullptr;  // open for writing after OpenOutput (and for a reserved pipe)
    bool inPlace = false;   // written straight to `path` (not a regular file)
};

// Creates `name` for writing in one step where no file, link or anything else
// has that name (O_CREAT|O_EXCL, as fopen's "wbx"). Null with errno EEXIST where
// something has it, which is then left untouched.
std::FILE* CreateNewFile(const std::string& name);

// Makes the temporary file (which shows at once that the folder takes files)
// and opens it for writing. Fails with a reason when `path` is a folder or its
// folder cannot be written.
bool OpenOutput(OutputFile& out, const std::string& path, std::string& error);

// As OpenOutput, but the temporary file is closed again: write it by name. A
// pipe stays open until the commit, so its reader sees one stream.
bool ReserveOutput(OutputFile& out, const std::string& path, std::string& error);

// Writes `size` bytes to the open output. On failure `error` names the file
// and says why, and the output is discarded.
bool WriteToOutput(OutputFile& out, const void* data, size_t size, std::string& error);

// Closes the file and renames it to its final name, replacing what was there.
// On failure the temporary file is removed and the final name left as it was.
bool CommitOutput(OutputFile& out, std::string& error);

// As CommitOutput, under `path`, but never over an existing file: when `path`
// is taken, under the first free name of NAME-2.EXT, NAME-3.EXT, ... `used`
// gets the name written.
bool CommitOutputBeside(OutputFile& out, const std::string& path, std::string& used,
                        std::string& error);

// Closes and removes the temporary file. Safe to call twice, and after a commit.
void DiscardOutput(OutputFile& out);

// True when the two names reach one file: the same file by identity where both
// exist (hard links, symbolic links, "./x" and "x", /dev/stdout and what it is
// redirected to), else the same absolute path once resolved.
bool SameFile(const std::string& a, const std::string& b);
