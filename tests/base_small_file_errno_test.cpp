// ReadSmallFile's reason when the open fails: the open's own, whatever the look
// at the path that follows it (to tell a directory) leaves in errno. This
// program stands in for open and stat on one path, where the open is refused
// and the file is then gone, as when it is removed between the two calls;
// every other path reaches the C library's own.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "base/small_file.h"

namespace {

constexpr const char* REFUSED_THEN_GONE = "/small-file-test/refused-then-gone.hlsl";

bool IsTheTestPath(const char* path) { return std::strcmp(path, REFUSED_THEN_GONE) == 0; }

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    if (IsTheTestPath(path)) {
        errno = EACCES;
        return -1;
    }
    va_list more;
    va_start(more, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(more, int)) : 0;
    va_end(more);
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

extern "C" int stat(const char* path, struct stat* info) noexcept {
    if (IsTheTestPath(path)) {
        errno = ENOENT;
        return -1;
    }
    static const auto real = Next<int (*)(const char*, struct stat*)>("stat");
    return real(path, info);
}

namespace {

TEST(SmallFileOpenFailure, IsToldByTheOpensReasonNotByWhatFollowedIt) {
    std::string bytes, why;
    ASSERT_FALSE(ReadSmallFile(REFUSED_THEN_GONE, 10, bytes, why));
    EXPECT_EQ(why, std::string("cannot open it: ") + std::strerror(EACCES));
}

}  // namespace
