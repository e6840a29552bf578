// progress.h - how far a long job is, on stderr: a bar redrawn in place on a
// terminal, a plain line now and then otherwise (logs, pipes, job systems).
//
//     Progress progress = StartProgress({"capture", 5400, "frame", IsTerminal(stderr)});
//     UpdateProgress(progress, done);   // after each step; prints only when due
//     FinishProgress(progress, done);   // the last state, once
//
// The rate and the time left count from StartProgress: start it when the work
// itself starts, after any waiting, so the first estimate is a fair one.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

struct ProgressDesc {
    const char* tool;             // starts every plain line: "capture: ..."
    int64_t total;
    const char* unit;             // what is counted, singular ("frame"); null: a percentage
    bool terminal;                // redraw a bar in place
    std::FILE* out = stderr;
    double plainInterval = 10.0;  // seconds between plain lines
};

struct Progress {
    ProgressDesc desc;
    std::chrono::steady_clock::time_point start;
    double lastShown;  // seconds after start of the last line; negative before the first
    int64_t lastDone;  // count on the last line; -1 before the first
};

Progress StartProgress(const ProgressDesc& desc);
void UpdateProgress(Progress& progress, int64_t done);
void FinishProgress(Progress& progress, int64_t done);

// "1:02:03", or "2:03" below an hour.
std::string FormatDuration(double seconds);

// "1 frame", "2 frames".
std::string CountOf(int64_t count, const char* unit);
