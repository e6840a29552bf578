// slurm.h - the Slurm commands capture-farm uses, run as programs: sbatch to
// submit a batch script, squeue to see what is still queued or running, and
// the batch scripts it hands to sbatch.
//
// They find the cluster as every Slurm command does (SLURM_CONF or the system's
// configuration). Job states are only ever used to say what is still to come,
// never to decide that a part is done: that is read from the part itself.
#pragma once

#include <string>
#include <vector>

// Submits the batch script `script` (its text) with sbatch `options`; gives the
// new job's id.
bool SubmitBatchJob(const std::string& script, const std::vector<std::string>& options,
                    std::string& jobId, std::string& error);

struct QueuedTask {
    std::string job;    // the job id, or for an array task the array's job id
    int task;           // the array task number; -1 for a job that is no array
    std::string state;  // PENDING, RUNNING, ...
};

// This user's jobs that are still pending, running or completing.
bool ListQueuedTasks(std::vector<QueuedTask>& tasks, std::string& error);

// The lines of `squeue --array --format=%F|%K|%T` read back.
std::vector<QueuedTask> ParseQueue(const std::string& text);

struct ArrayTaskCommand {
    int task;                       // SLURM_ARRAY_TASK_ID
    std::vector<std::string> argv;  // the program and its arguments
};

// The render job array's script: task N execs the command of stretch N and
// nothing else; an unknown task number fails with a message.
std::string RenderScript(const std::vector<ArrayTaskCommand>& tasks);

// A script that execs `argv` (the join job's: capture-farm's own join).
std::string CommandScript(const std::vector<std::string>& argv);

// `text` as one word for the POSIX shell: 'it'\''s'.
std::string ShellQuote(const std::string& text);
