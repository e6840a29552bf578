// progress.h - how far a capture is: a bar redrawn in place on a terminal,
// plain lines now and then otherwise (logs, pipes, CI).
//
//     Progress p = progress_start(total, isatty(2));
//     progress_update(p, done);      // after every frame; prints only when due
//     progress_finish(p, done);
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct Progress {
    int64_t total;
    bool terminal;
    std::chrono::steady_clock::time_point start;
    double lastPrint;  // seconds since start of the last output
};

// One line of progress text: frames done of total, frames per second and the
// time left, e.g. "[#####.....]  120/5400 frames  2.41 fps  36:31 left".
// `barWidth` 0 leaves the bar out.
std::string FormatProgress(int64_t done, int64_t total, double elapsedSeconds, int barWidth);

// "1:02:03" or "2:03": hours only when there are some.
std::string FormatDuration(double seconds);

Progress progress_start(int64_t total, bool terminal);
void progress_update(Progress& progress, int64_t done);
void progress_finish(Progress& progress, int64_t done);
