// slurm.h - the Slurm commands capture-farm uses, run as programs: sbatch to
// submit a batch script, squeue to see what is still queued or running.
//
// They find the cluster as every Slurm command does (SLURM_CONF or the system's
// configuration). Job states are only ever used to say what is still to come,
// never to decide that a part is done: that is read from the part itself.
#pragma once

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Runs argv[0] (found on PATH) with `input` on its standard input and waits for
// it. Fails only when it cannot be started.
bool RunProgram(const std::vector<std::string>& argv, const std::string& input,
                ProgramResult& result, std::string& error);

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
