#include "tools/common/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "tools/common/stop_signal.h"

namespace fs = std::filesystem;

std::FILE* CreateNewFile(const std::string& name) {
#ifdef _WIN32
    const int fd = _open(name.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

namespace {

// Links followed before a chain counts as a loop, as the kernel counts.
constexpr int MAX_LINK_HOPS = 40;
// Bytes of the final name kept in a temporary name: with the 13 added, a
// temporary name stays within the 255 bytes any legal name has.
constexpr size_t MAX_KEPT_NAME_BYTES = 200;

std::string CannotWrite(const std::string& path, const std::string& why) {
    return "cannot write '" + path + "': " + why;
}

// The file `path` reaches through its symbolic links, whether or not it exists
// yet: a link stays a link, and the file it points to is the one written.
bool FollowLinks(const std::string& path, std::string& target, std::string& error) {
    fs::path at = path;
    for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
        std::error_code failed;
        if (!fs::is_symlink(fs::symlink_status(at, failed))) {
            target = at.string();
            return true;
        }
        const fs::path to = fs::read_symlink(at, failed);
        if (failed) {
            error = CannotWrite(path, failed.message());
            return false;
        }
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    error = CannotWrite(path, std::strerror(ELOOP));
    return false;
}

// Creates a file beside `path` under a name no file had: "demo.mp4.3f9a0c1d.tmp".
// Null with errno set when it cannot (EEXIST: no free name found).
std::FILE* CreateTemporaryFile(const std::string& path, std::string& name) {
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<uint64_t>(
                                      std::chrono::steady_clock::now().time_since_epoch().count()));
    const fs::path whole = path;
    std::string kept = whole.filename().string().substr(0, MAX_KEPT_NAME_BYTES);
    const std::string folder = whole.has_parent_path() ? whole.parent_path().string() + "/" : "";
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08llx.tmp",
                      static_cast<unsigned long long>(random() & 0xffffffffu));
        name = folder + kept + suffix;
        if (std::FILE* file = CreateNewFile(name)) return file;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

#ifndef _WIN32
// Opens a pipe once something reads it. A plain open would block until then,
// and a stop signal only interrupts it to restart it: this wait sees the stop.
std::FILE* OpenPipe(const std::string& path, std::string& error) {
    for (;;) {
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fdopen(fd, "wb");
        }
        if (errno != ENXIO) {
            error = CannotWrite(path, std::strerror(errno));
            return nullptr;
        }
        if (StopSignal() != 0) {
            error = StoppedBy() + " while waiting for a reader of '" + path + "'";
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The new file takes the permissions of the one it replaces.
void KeepMode(std::FILE* file, const std::string& replaced) {
    struct stat info {};
    if (stat(replaced.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        fchmod(fileno(file), info.st_mode & 07777);
}
#endif

bool Start(OutputFile& out, const std::string& path, bool keepOpen, std::string& error) {
    out = OutputFile{};
    out.path = path;
    out.target = path;
    if (path.empty()) {
        error = "an output file name is empty";
        return false;
    }
    if (path == "-") {
        out.inPlace = true;
        out.writePath = path;
        out.file = keepOpen ? stdout : nullptr;
        return true;
    }
    if (!FollowLinks(path, out.target, error)) return false;
    std::error_code status;
    const fs::file_status kind = fs::status(out.target, status);
    if (fs::is_directory(kind)) {
        error = CannotWrite(path, "it is a directory, not a file");
        return false;
    }
    const bool pipe = fs::is_fifo(kind);
    if (fs::exists(kind) && !fs::is_regular_file(kind)) {
        out.inPlace = true;  // a device, a pipe, a terminal: nothing to rename into
        out.writePath = path;
#ifndef _WIN32
        out.file = pipe ? OpenPipe(out.writePath, error) : std::fopen(out.writePath.c_str(), "wb");
        if (out.file == nullptr && pipe) {
            out.writePath.clear();
            return false;
        }
#else
        out.file = std::fopen(out.writePath.c_str(), "wb");
#endif
    } else {
        out.file = CreateTemporaryFile(out.target, out.writePath);
    }
    if (out.file == nullptr) {
        error = CannotWrite(path, errno == EEXIST ? "no free temporary name beside it" : std::strerror(errno));
        out.writePath.clear();
        return false;
    }
    if (!out.inPlace) {
#ifndef _WIN32
        KeepMode(out.file, out.target);
#endif
        AbandonOnSecondSignal(out.writePath.c_str());
    }
    if (!keepOpen && !pipe) {
        std::fclose(out.file);
        out.file = nullptr;
    }
    return true;
}

// Flushes and closes the file; false with the reason of the first failure.
bool CloseFile(OutputFile& out, std::string& why) {
    if (out.file == nullptr) return true;
    bool ok = std::fflush(out.file) == 0;
    if (!ok) why = std::strerror(errno);
    if (out.file != stdout && std::fclose(out.file) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    out.file = nullptr;
    return ok;
}

// Renames `from` to `to`; unless `replace`, only where no file has that name.
std::error_code Rename(const std::string& from, const std::string& to, bool replace) {
    std::error_code failed;
    if (replace) {
        fs::rename(from, to, failed);
        return failed;
    }
#ifndef _WIN32
    // A link made only where no name is, then the old name removed.
    if (link(from.c_str(), to.c_str()) != 0) return {errno, std::generic_category()};
    unlink(from.c_str());
#else
    // Windows' rename refuses to replace a file.
    if (std::rename(from.c_str(), to.c_str()) != 0)
        return {fs::exists(to) ? EEXIST : errno, std::generic_category()};
#endif
    return failed;
}

// "demo.partial.mp4", 2 -> "demo.partial-2.mp4".
std::string NumberedName(const std::string& path, int number) {
    const fs::path whole = path;
    return (whole.parent_path() /
            (whole.stem().string() + "-" + std::to_string(number) + whole.extension().string()))
        .string();
}

bool Abandon(OutputFile& out, const std::string& why, std::string& error) {
    error = why;
    DiscardOutput(out);
    return false;
}

// Closes the output and renames it to `path`, over what is there (`replace`) or
// else to the first free name of `path`, NAME-2.EXT, NAME-3.EXT, ...
bool Commit(OutputFile& out, const std::string& path, bool replace, std::string& used,
            std::string& error) {
    std::string why;
    if (!CloseFile(out, why)) return Abandon(out, CannotWrite(out.path, why), error);
    used = out.path;
    if (out.inPlace || out.writePath.empty()) {
        out.writePath.clear();
        return true;
    }
    for (int number = 1; number < 1000; ++number) {
        used = number == 1 ? path : NumberedName(path, number);
        const std::error_code failed = Rename(out.writePath, used, replace);
        if (!failed) {
            KeepOnSecondSignal(out.writePath.c_str());
            out.writePath.clear();
            return true;
        }
        if (replace || failed != std::errc::file_exists)
            return Abandon(out, CannotWrite(replace ? out.path : used, failed.message()), error);
    }
    return Abandon(out, CannotWrite(path, "it and a thousand numbered names beside it are taken"),
                   error);
}

}  // namespace

bool OpenOutput(OutputFile& out, const std::string& path, std::string& error) {
    return Start(out, path, true, error);
}

bool ReserveOutput(OutputFile& out, const std::string& path, std::string& error) {
    return Start(out, path, false, error);
}

bool WriteToOutput(OutputFile& out, const void* data, size_t size, std::string& error) {
    return std::fwrite(data, 1, size, out.file) == size ||
           Abandon(out, CannotWrite(out.path, std::strerror(errno)), error);
}

bool CommitOutput(OutputFile& out, std::string& error) {
    std::string used;
    return Commit(out, out.target, true, used, error);
}

bool CommitOutputBeside(OutputFile& out, const std::string& path, std::string& used,
                        std::string& error) {
    return Commit(out, path, false, used, error);
}

void DiscardOutput(OutputFile& out) {
    std::string ignored;
    CloseFile(out, ignored);
    if (!out.inPlace && !out.writePath.empty()) {
        std::error_code failed;
        fs::remove(out.writePath, failed);
        KeepOnSecondSignal(out.writePath.c_str());
    }
    out.writePath.clear();
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code failed;
    const bool aExists = fs::exists(a, failed);
    const bool bExists = fs::exists(b, failed);
    if (aExists && bExists) return fs::equivalent(a, b, failed) && !failed;
    if (aExists || bExists) return false;
    std::error_code aFailed, bFailed;
    const fs::path aPath = fs::weakly_canonical(fs::absolute(a, aFailed), aFailed);
    const fs::path bPath = fs::weakly_canonical(fs::absolute(b, bFailed), bFailed);
    return !aFailed && !bFailed && aPath == bPath;
}
