/*
 * Polls a file and reports a save once it has settled. Each look compares a fresh stamp with the
 * previous look's and with the last one reported; OnEachSave repeats this and runs the callback
 * between looks, so saves made during one callback merge into one report.
 */
#include "tools/studio/file_watch.h"

#include <chrono>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

FileStamp StampOf(const std::string& path) {
#if defined(_WIN32)
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
    const int64_t modified = (int64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
    const int64_t size = (int64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return {true, modified, size, 0};
#else
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return {};
    const int64_t modified = int64_t{info.st_mtim.tv_sec} * 1000000000 + info.st_mtim.tv_nsec;
    return {true, modified, static_cast<int64_t>(info.st_size), static_cast<uint64_t>(info.st_ino)};
#endif
}

FileWatch WatchFile(const std::string& path) {
    const FileStamp now = StampOf(path);
    return {path, now, now};
}

bool FileSaved(FileWatch& watch) {
    const FileStamp now = StampOf(watch.path);
    // Must come before `looked` is overwritten. A changed stamp sets the count to 0 and the next
    // equal look makes it 1, enough for a file with content.
    const bool settled = now == watch.looked;
    watch.looked = now;
    watch.stillLooks = settled ? watch.stillLooks + 1 : 0;
    const bool gone = !now.exists || now.size == 0;
    if (!settled || now == watch.taken || (gone && watch.stillLooks < FILE_GONE_LOOKS)) return false;
    watch.taken = now;
    return true;
}

void OnEachSave(const std::string& path, const std::function<void()>& onSave) {
    // The first stamp is taken on the caller's thread, before the new one starts.
    std::thread([watch = WatchFile(path), onSave]() mutable {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (FileSaved(watch)) onSave();
        }
    }).detach();
}
