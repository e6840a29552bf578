// The standard-error and text-formatting stand-ins. They need no display, so
// they live apart from the window's: the host's tests link them without it.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/win32.h"

namespace {

// The one standard handle kept; the handle is the address of its descriptor.
int standardError = STDERR_FILENO;

// Windows' wvsprintfA writes no more than this, the terminating zero included.
constexpr int FORMATTED_TEXT_LIMIT = 1024;

}  // namespace

HANDLE GetStdHandle(DWORD standardHandle) { return standardHandle == STD_ERROR_HANDLE ? &standardError : nullptr; }

BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void*) {
    if (written != nullptr) *written = 0;
    if (file != &standardError) return FALSE;
    const char* bytes = static_cast<const char*>(data);
    DWORD done = 0;
    while (done < size) {
        const ssize_t wrote = write(standardError, bytes + done, size - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        done += static_cast<DWORD>(wrote);
    }
    if (written != nullptr) *written = done;
    return done == size ? TRUE : FALSE;
}

int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments) {
    const int length = std::vsnprintf(buffer, FORMATTED_TEXT_LIMIT, format, arguments);
    return length < 0 ? 0 : std::min(length, FORMATTED_TEXT_LIMIT - 1);
}
