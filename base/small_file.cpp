#include "base/small_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#endif

namespace {

bool Fail(std::string& why, std::string reason) {
    why = std::move(reason);
    return false;
}

#ifdef _WIN32
constexpr int OPEN_FLAGS = O_RDONLY | O_BINARY;
#else
// Opening a FIFO for reading waits for a writer unless it does not block; the
// descriptor is looked at before anything is read from it.
constexpr int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
#endif

}  // namespace

bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& why) {
    bytes.clear();
    const int fd = ::open(path.c_str(), OPEN_FLAGS);
    if (fd < 0) {
        // The open's reason, kept before stat can change errno.
        const int code = errno;
        if (code == EISDIR || code == EACCES) {
            struct stat info{};
            if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                return Fail(why, "is a directory, not a file");
        }
        return Fail(why, std::string("cannot open it: ") + std::strerror(code));
    }
    struct stat info{};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return Fail(why, std::string("cannot read it: ") + std::strerror(code));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        if (S_ISDIR(info.st_mode)) return Fail(why, "is a directory, not a file");
        return Fail(why, "is not a regular file (a FIFO, a device or a socket): only a file is read");
    }
    // One byte more than allowed tells a longer file apart; a file that grows
    // while it is read is read no further than that.
    bytes.resize(maxBytes + 1);
    size_t got = 0;
    while (got < bytes.size()) {
        const auto n = ::read(fd, bytes.data() + got, static_cast<unsigned>(bytes.size() - got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int code = errno;
            ::close(fd);
            bytes.clear();
            return Fail(why, std::string("cannot read it: ") + std::strerror(code));
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return true;
}
