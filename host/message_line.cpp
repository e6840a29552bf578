/*
 * Formats into a stack buffer and passes the text to standard error in one write.
 */
#include "host/message_line.h"

#include <cstdarg>

#include "host/platform_api.h"

void PrintMessageLine(const char* format, ...) {
    char line[1024];  // as much as wvsprintfA writes
    va_list arguments;
    va_start(arguments, format);
    const int length = wvsprintfA(line, format, arguments);
    va_end(arguments);
    // The count is not used, but WriteFile requires it when no OVERLAPPED is passed.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
}
