/*
 * Prints failure lines and ends the process, flushing both streams first because _Exit may not.
 */
#include "base/exit_status.h"

#include <cstdio>
#include <cstdlib>

int ReportFailure(const char* tool, int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return status;
}

void ExitNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
