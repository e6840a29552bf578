// stop_signal.h - SIGINT and SIGTERM as a request to stop.
//
// The first SIGINT (Ctrl-C) or SIGTERM (what job systems send on cancel and at
// a time limit) only raises a flag that the tool's loops check, so the tool can
// stop cleanly: keep or discard what it was writing and exit with 128 + the
// signal. A second signal ends the process at once, after removing the
// unfinished files registered with AbandonOnSecondSignal, which the output
// files of tools/common/output_file.h do for their temporary names.
//
// A write to a pipe whose reader has gone (`render-song -o - | head`) ends the
// tool as it ends the standard tools, by SIGPIPE, without a message; the
// registered files are removed first.
//
//     InstallStopHandlers();
//     OpenOutput(out, path, error);  // registers its temporary file
//     while (working && StopSignal() == 0) { ... }
//     if (StopSignal() != 0) return ExitStatusOfSignal(StopSignal());
#pragma once

#include <string>

// Installs the handlers for SIGINT, SIGTERM and SIGPIPE. Call once, before
// the first output is opened: waiting for a pipe's reader ends at a stop too.
void InstallStopHandlers();

// From now on the first signal already ends the process, after removing the
// registered files: for work that has no clean place to stop at, such as a
// join that a library writes in one go.
void EndAtFirstSignal();

// 0 while no stop was asked for, else the first signal that asked (SIGINT or SIGTERM).
int StopSignal();

// Adds a file that a second signal removes (up to four at a time; longer paths
// are not registered). Register temporary files only: the file need not exist
// by then. KeepOnSecondSignal takes one off again once it is renamed or gone.
void AbandonOnSecondSignal(const char* path);
void KeepOnSecondSignal(const char* path);

// The status of a run that could not finish: 128 + the signal when a stop was
// asked for (an output opened while it came says so), else EXIT_FAILED.
int FailedOrStopped();

// What ended the run, for messages: "stopped by SIGINT", "stopped by SIGTERM".
std::string StoppedBy();

// Reports a run that a stop ended before it wrote anything, "tool: stopped by
// SIGINT<when>; no file written", and returns 128 + the signal.
int ReportStopped(const char* tool, const std::string& when = "");
