// exit_status.h - the exit statuses every tool of this project uses.
//
//     0    done
//     1    failed: a file, a device, an encoder or the input was not usable
//     2    bad command line
//     130  stopped by SIGINT (Ctrl-C), 143 stopped by SIGTERM: 128 + the signal,
//          as a shell reports a process the signal ended
#pragma once

constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

// 128 + the signal number, the status a shell gives a process ended by it.
constexpr int ExitStatusOfSignal(int signal) { return 128 + signal; }
