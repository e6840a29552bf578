// The status form: each stretch done (its part is complete), pending or running
// (its task is in the queue), failed (submitted, gone from the queue, no
// complete part) or missing (never submitted).
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>

#include "base/exit_status.h"
#include "tools/capture-farm/farm_options.h"
#include "tools/capture-farm/farm_parts.h"
#include "tools/capture-farm/slurm.h"

namespace {

namespace fs = std::filesystem;

// tolower takes an int and is undefined for a negative char other than EOF, hence the cast to
// unsigned char first.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Joins three sources for each stretch: the part file itself, the jobs recorded in the parts
// folder, and the live queue. The part file has the first say, so a complete part shows as done
// even while its task is still listed. The exit status is EXIT_DONE whatever the stretches' states
// are.
int ShowFarmStatus(const FarmOptions& o, const FarmPlan& plan) {
    std::string error;
    const std::vector<FarmJob> jobs = ReadFarmJobs(plan.partsDir);
    std::vector<QueuedTask> queued;
    // With no recorded jobs the queue is not asked at all, so status then needs no working Slurm.
    const bool queueKnown = jobs.empty() || ListQueuedTasks(queued, error);
    if (!queueKnown) {
        std::fprintf(stderr, "capture-farm: %s; queued tasks show as failed\n", error.c_str());
    }
    // The newest task submitted for each part, and the state of every queued task.
    std::map<std::string, const FarmJob*> lastTask;
    // Later records overwrite earlier ones for the same part, so a stretch submitted twice is
    // judged by its last record.
    for (const FarmJob& j : jobs) {
        if (!j.join) lastTask[j.target] = &j;
    }
    std::map<std::pair<std::string, int>, std::string> stateOf;
    // The state is printed and counted as it stands, so it is lowered to match "done", "failed"
    // and "missing".
    for (const QueuedTask& q : queued) stateOf[{q.job, q.task}] = Lower(q.state);

    const std::vector<PartReport> reports = CheckEveryPart(plan);
    std::map<std::string, int> counts;
    std::printf("%s: %dx%d, %d fps, parts in %s\n", o.output.c_str(), plan.width, plan.height,
                plan.fps, plan.partsDir.c_str());
    for (const FarmStretch& s : plan.stretches) {
        const std::string& problem = reports[s.index].problem;
        // SubmitFarm records a render task's target as the bare file name, so the folder is cut
        // off before the lookup.
        const auto task = lastTask.find(fs::path(s.part).filename().string());
        std::string state, detail;
        if (problem.empty()) {
            state = "done";
        } else if (task == lastTask.end()) {
            state = "missing";
            // This compares with the exact words ReadPart returns for a file that does not exist;
            // the two must change together.
            if (problem != "is missing") detail = "its part " + problem;
        } else {
            const FarmJob& j = *task->second;
            const auto live = stateOf.find({j.id, j.task});
            if (live != stateOf.end()) {
                state = live->second;
                detail = "job " + j.id + "_" + std::to_string(j.task);
            } else {
                state = "failed";
                detail = "its part " + problem;
                if (fs::exists(PartialName(s.part))) detail += ", stopped early";
                detail += "; see " + RenderLogPath(plan, j.id, std::to_string(j.task));
            }
        }
        ++counts[state];
        std::printf("  %-9s %s%s%s\n", state.c_str(), DescribeStretch(plan, s).c_str(),
                    detail.empty() ? "" : ": ", detail.c_str());
    }

    std::string summary;
    // The map is sorted by state name, so the summary reads alphabetically: "12 done, 1 failed, 3
    // pending".
    for (const auto& [state, count] : counts) {
        summary += (summary.empty() ? "" : ", ") + std::to_string(count) + " " + state;
    }
    std::printf("%zu stretches: %s\n", plan.stretches.size(), summary.c_str());
    for (const FarmJob& j : jobs) {
        // SubmitFarm records a join with task -1, and the lookup uses the same number for a job
        // that is no array.
        const auto live = stateOf.find({j.id, -1});
        if (j.join && j.target == o.output && live != stateOf.end()) {
            std::printf("join job %s: %s\n", j.id.c_str(), live->second.c_str());
        }
    }
    if (fs::exists(o.output)) std::printf("%s is there\n", o.output.c_str());
    return EXIT_DONE;
}
