// file_watch.h - noticing that a file was saved, by looking at it ten times a second.
//
// A light poll of the file's modification time, size and identity, on Linux
// and Windows alike: it sees a save in place and a save that writes a
// temporary file and renames it over the old one (a new file under the same
// name, which a watch on the old file would miss).
//
//     OnEachSave("my.hlsl", [] { Reload(); });   // on a thread of its own; or look now and then:
//     FileWatch watch = WatchFile("my.hlsl");  ...  if (FileSaved(watch)) Reload();
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct FileStamp {
    bool exists;
    int64_t modified;  // in the file system's own units
    int64_t size;
    uint64_t identity;  // inode where there is one, else 0

    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path);

struct FileWatch {
    std::string path;
    FileStamp taken;    // the file as it was last reported (or when watching began)
    FileStamp looked;   // the file at the last look
    int stillLooks = 0; // looks in a row that found it as at the look before
};

FileWatch WatchFile(const std::string& path);

// Looks a file held still this many times in a row before a missing or empty
// one is reported: one second, far longer than an editor's save leaves it so.
constexpr int FILE_GONE_LOOKS = 10;

// Looks once: true when the file differs from the one last reported and is the
// same as at the previous look, so a save still being written is not read
// half-way. A missing file (between an editor's delete and rename) and an empty
// one (cut short to be written again) are reported only once they have stayed
// so for FILE_GONE_LOOKS looks: a file deleted or emptied for good is then
// read, and its reader says what is wrong.
bool FileSaved(FileWatch& watch);

// Calls `onSave` after each save of `path`, on a thread of its own that looks
// for the rest of the run.
void OnEachSave(const std::string& path, const std::function<void()>& onSave);
