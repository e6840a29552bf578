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
// registered files are removed first. So does a crash (SIGSEGV, SIGBUS,
// SIGILL, SIGFPE, SIGABRT): the registered files are removed, and the signal
// then ends the process as it would have.
//
//     InstallStopHandlers();
//     OpenOutput(out, path, error);  // registers its temporary file
//     while (working && StopSignal() == 0) { ... }
//     if (StopSignal() != 0) return ExitStatusOfSignal(StopSignal());
#pragma once

#include <functional>
#include <string>

// Installs the handlers for SIGINT, SIGTERM, SIGPIPE and the crashes. Call once, before
// the first output is opened: waiting for a pipe's reader ends at a stop too.
void InstallStopHandlers();

// From now on the first signal already ends the process, after removing the
// registered files: for work that has no clean place to stop at, such as a
// join that a library writes in one go.
void EndAtFirstSignal();

// 0 while no stop was asked for, else the first signal that asked (SIGINT or SIGTERM).
int StopSignal();

// Runs `task` on a thread of its own and waits for it, looking for a stop
// twenty times a second. True once the task is done; false as soon as a stop
// is asked for, with the task left running: the caller then ends the process
// (ExitNow) without touching what the task uses. For work that has no place to
// stop at and may take long, such as compiling a scene file.
bool FinishUnlessStopped(const std::function<void()>& task);

// Adds a file that a second signal removes (up to sixteen at a time; longer paths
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
