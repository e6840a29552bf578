// exit_status.h - the exit statuses every program of this project uses, how a
// call that fails gives its reason, and the two ways a tool ends: a failure
// told in one line, and the end of main.
//
//     0    done
//     1    failed: a file, a device, an encoder or the input was not usable
//     2    bad command line (for intro: a size out of range)
//     10   intro and studio: a scene did not compile
//     130  stopped by SIGINT (Ctrl-C), 143 stopped by SIGTERM: 128 + the signal,
//          as a shell reports a process the signal ended
//
//     if (width > PICTURE_MAX_SIDE) return Refuse(error, "--size 9000x16: ...");
//     if (!OpenOutput(out, path, error)) return ReportFailure("render-song", EXIT_FAILED, error);
//     ...
//     int main(int argc, char** argv) { ExitNow(Run(argc, argv)); }
#pragma once

#include <string>
#include <utility>

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_SCENES_DO_NOT_COMPILE = 10;

// 128 + the signal number, the status a shell gives a process ended by it.
constexpr int ExitStatusOfSignal(int signal) { return 128 + signal; }

// Sets `error` to `reason` and returns false, for calls that report failure as
// false. The reason is built before `error` changes, so it may quote it.
inline bool Refuse(std::string& error, std::string reason) {
    error = std::move(reason);
    return false;
}

// Prints "tool: message" on stderr and returns `status`.
int ReportFailure(const char* tool, int status, const std::string& message);

// Flushes stdout and stderr and ends the process with `status` without waiting
// for threads still at work (a synthesizer rendering song that no one needs
// any more once the tool failed or was stopped).
[[noreturn]] void ExitNow(int status);
