#include "tools/capture-farm/farm_parts.h"

PartExpectation ExpectationOf(const FarmPlan& plan, const FarmStretch& s) {
    return PartExpectation{plan.width, plan.height, plan.fps, s.frames.end - s.frames.first,
                           static_cast<int64_t>(s.frames.endSample) - s.frames.firstSample,
                           s.frames.first, CaptureFramePosition(s.frames.first, plan.fps)};
}

std::vector<PartReport> CheckEveryPart(const FarmPlan& plan) {
    std::vector<PartReport> reports(plan.stretches.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        const FarmStretch& s = plan.stretches[i];
        CheckPart(s.part, ExpectationOf(plan, s), reports[i].contents, reports[i].problem);
    }
    return reports;
}

std::string LogsDir(const FarmPlan& plan) { return plan.partsDir + "/logs"; }

std::string RenderLogPath(const FarmPlan& plan, const std::string& job, int task) {
    return LogsDir(plan) + "/render-" + job + "_" + std::to_string(task) + ".log";
}

std::string JoinLogPath(const FarmPlan& plan, const std::string& job) {
    return LogsDir(plan) + "/join-" + job + ".log";
}

std::string JoinOutcomePath(const FarmPlan& plan, const std::string& job) {
    return LogsDir(plan) + "/join-" + job + ".exit";
}

std::string ExpandJobId(const std::string& pattern, const std::string& job) {
    std::string path;
    for (size_t at = 0; at < pattern.size();) {
        if (pattern.compare(at, 2, "%j") == 0) {
            path += job;
            at += 2;
        } else {
            path += pattern[at++];
        }
    }
    return path;
}
