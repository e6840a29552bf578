// farm_parts.h - the parts folder of a plan: every part checked against its
// stretch, the jobs submitted for it and where their logs and outcomes go.
//
//     parts/160x96-30fps-frames-000000-000030.mkv     one part a stretch
//     parts/jobs                                      the jobs submitted
//     parts/logs/render-1234_0.log                    array job 1234, task 0
//     parts/logs/join-1235.log, join-1235.exit        the join's messages and exit status
//
// The file "jobs" holds one line a task:
//
//     render 1234 0 160x96-30fps-frames-000000-000030.mkv
//     join 1235 /data/demo.mkv
//
// It lets status tell a stretch that failed from one never submitted, and a
// second submission wait for the first one's jobs to end. It is never asked
// whether a part is done: the part itself says that.
#pragma once

#include <string>
#include <vector>

#include "tools/capture-farm/farm_plan.h"
#include "tools/capture-farm/part_check.h"

struct PartReport {
    std::string problem;  // "" when the part is complete
    PartContents contents;
};

// Reads every part of the plan, in order.
std::vector<PartReport> CheckEveryPart(const FarmPlan& plan);

std::string LogsDir(const FarmPlan& plan);
// Task `task` of render job `job`, or with "%A" and "%a" sbatch's pattern for any.
std::string RenderLogPath(const FarmPlan& plan, const std::string& job, const std::string& task);
// The join job's messages (".log") or exit status (".exit"); "%j" for any job.
std::string JoinLogPath(const FarmPlan& plan, const std::string& job, const char* ending);

// `pattern` with every "%j" replaced by `job`, as sbatch names its files. What
// `job` holds is not read again: "%j" stays "%j".
std::string ExpandJobId(const std::string& pattern, const std::string& job);

struct FarmJob {
    bool join = false;
    std::string id;
    int task = -1;       // render: the array task number
    std::string target;  // render: the part's file name; join: the film
};

bool RecordFarmJobs(const std::string& partsDir, const std::vector<FarmJob>& jobs,
                    std::string& error);

// Every job recorded, oldest first; none when there is no record.
std::vector<FarmJob> ReadFarmJobs(const std::string& partsDir);
