// farm_parts.h - the parts folder of a plan: every part checked against its
// stretch, and where the jobs' logs and outcomes go.
//
//     parts/160x96-30fps-frames-000000-000030.mkv     one part a stretch
//     parts/jobs                                      the jobs submitted (farm_jobs.h)
//     parts/logs/render-1234_0.log                    array job 1234, task 0
//     parts/logs/join-1235.log, join-1235.exit        the join's messages and exit status
#pragma once

#include <string>
#include <vector>

#include "tools/capture-farm/farm_plan.h"
#include "tools/capture-farm/part_check.h"

struct PartReport {
    std::string problem;  // "" when the part is complete
    PartContents contents;
};

PartExpectation ExpectationOf(const FarmPlan& plan, const FarmStretch& stretch);

// Reads every part of the plan, in order.
std::vector<PartReport> CheckEveryPart(const FarmPlan& plan);

std::string LogsDir(const FarmPlan& plan);
std::string RenderLogPath(const FarmPlan& plan, const std::string& job, int task);
std::string JoinLogPath(const FarmPlan& plan, const std::string& job);
std::string JoinOutcomePath(const FarmPlan& plan, const std::string& job);

// `pattern` with every "%j" replaced by `job`, as sbatch names its files. What
// `job` holds is not read again: "%j" stays "%j".
std::string ExpandJobId(const std::string& pattern, const std::string& job);
