#include "tools/common/output_file.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

namespace {

std::string CannotWrite(const std::string& path, const std::string& why) {
    return "cannot write '" + path + "': " + why;
}

// A name beside `path` that no file has: "demo.mp4.3f9a0c1d.tmp".
bool PickTemporaryName(const std::string& path, std::string& name) {
    static std::mt19937_64 random(std::random_device{}() ^
                                  static_cast<uint64_t>(
                                      std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08llx.tmp",
                      static_cast<unsigned long long>(random() & 0xffffffffu));
        name = path + suffix;
        std::error_code ignored;
        if (!fs::exists(name, ignored)) return true;
    }
    return false;
}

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
    std::error_code status;
    const fs::file_status kind = fs::status(path, status);
    // A symbolic link stays a link: the file it points to is the one replaced.
    if (fs::is_symlink(fs::symlink_status(path, status))) {
        const fs::path resolved = fs::weakly_canonical(path, status);
        if (!status) out.target = resolved.string();
    }
    if (fs::is_directory(kind)) {
        error = "'" + path + "' is a directory, not a file";
        return false;
    }
    if (fs::exists(kind) && !fs::is_regular_file(kind)) {
        out.inPlace = true;  // a device, a pipe, a terminal: nothing to rename into
        out.writePath = path;
    } else if (!PickTemporaryName(out.target, out.writePath)) {
        error = CannotWrite(path, "no free temporary name beside it");
        return false;
    }
    out.file = std::fopen(out.writePath.c_str(), "wb");
    if (out.file == nullptr) {
        error = CannotWrite(path, std::strerror(errno));
        out.writePath.clear();
        return false;
    }
    if (!keepOpen) {
        std::fclose(out.file);
        out.file = nullptr;
    }
    return true;
}

bool CloseFile(OutputFile& out) {
    if (out.file == nullptr) return true;
    bool ok = std::fflush(out.file) == 0;
    if (out.file != stdout) ok = std::fclose(out.file) == 0 && ok;
    out.file = nullptr;
    return ok;
}

}  // namespace

bool OpenOutput(OutputFile& out, const std::string& path, std::string& error) {
    return Start(out, path, true, error);
}

bool ReserveOutput(OutputFile& out, const std::string& path, std::string& error) {
    return Start(out, path, false, error);
}

bool CommitOutputAs(OutputFile& out, const std::string& path, std::string& error) {
    if (!CloseFile(out)) {
        error = CannotWrite(out.path, std::strerror(errno));
        DiscardOutput(out);
        return false;
    }
    if (out.inPlace || out.writePath.empty()) {
        out.writePath.clear();
        return true;
    }
    std::error_code failed;
    fs::rename(out.writePath, path, failed);
    if (failed) {
        error = CannotWrite(path, failed.message());
        DiscardOutput(out);
        return false;
    }
    out.writePath.clear();
    return true;
}

bool CommitOutput(OutputFile& out, std::string& error) {
    return CommitOutputAs(out, out.target, error);
}

void DiscardOutput(OutputFile& out) {
    CloseFile(out);
    if (!out.inPlace && !out.writePath.empty()) {
        std::error_code ignored;
        fs::remove(out.writePath, ignored);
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
