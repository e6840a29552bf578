// job_scripts.h - the batch scripts capture-farm hands to sbatch.
//
// The render script is one job array: task N runs the capture command of
// stretch N, and nothing else. The join script runs capture-farm's own join,
// which checks every part before it writes anything.
#pragma once

#include <string>
#include <vector>

struct ArrayTaskCommand {
    int task;                        // SLURM_ARRAY_TASK_ID
    std::vector<std::string> argv;   // the program and its arguments
};

// "#!/bin/sh" and a case over SLURM_ARRAY_TASK_ID that execs each task's
// command; an unknown task number fails with a message.
std::string RenderScript(const std::vector<ArrayTaskCommand>& tasks);

// A script that execs `argv`.
std::string CommandScript(const std::vector<std::string>& argv);

// `text` as one word for the POSIX shell: 'it'\''s'.
std::string ShellQuote(const std::string& text);
