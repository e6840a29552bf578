/*
 * Ties a farm plan to what lies in its parts folder. Each part is checked against what its stretch
 * should hold, log and outcome paths are built in one place for whoever writes or reads them, and
 * the submitted jobs are kept in an append-only text record. A part's state comes from the part
 * alone, not from that record.
 */
#include "tools/capture-farm/farm_parts.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

// The reports stand in the order of plan.stretches, so a stretch's index finds its report; the
// join relies on this.
std::vector<PartReport> CheckEveryPart(const FarmPlan& plan) {
    std::vector<PartReport> reports(plan.stretches.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        const FrameStretch& f = plan.stretches[i].frames;
        // Ends are exclusive, so end minus first is the count: frames 300 to 600 make 300.
        const PartExpectation expected{plan.width, plan.height, plan.fps, f.end - f.first,
                                       static_cast<int64_t>(f.endSample) - f.firstSample,
                                       f.first, CaptureFramePosition(f.first, plan.fps)};
        reports[i].problem = CheckPart(plan.stretches[i].part, expected, reports[i].contents);
    }
    return reports;
}

std::string LogsDir(const FarmPlan& plan) { return plan.partsDir + "/logs"; }

std::string RenderLogPath(const FarmPlan& plan, const std::string& job, const std::string& task) {
    return LogsDir(plan) + "/render-" + job + "_" + task + ".log";
}

std::string JoinLogPath(const FarmPlan& plan, const std::string& job, const char* ending) {
    return LogsDir(plan) + "/join-" + job + ending;
}

std::string ExpandJobId(const std::string& pattern, const std::string& job) {
    std::string path = pattern;
    // The search goes on behind the inserted id, so an id that itself held "%j" could not make
    // this loop endless. With job 12, "%j-%j.exit" becomes "12-12.exit".
    for (size_t at = path.find("%j"); at != std::string::npos;
         at = path.find("%j", at + job.size())) {
        path.replace(at, 2, job);
    }
    return path;
}

bool RecordFarmJobs(const std::string& partsDir, const std::vector<FarmJob>& jobs,
                    std::string& error) {
    std::ofstream file(partsDir + "/jobs", std::ios::app);
    for (const FarmJob& j : jobs) {
        if (j.join) file << "join " << j.id << ' ' << j.target << '\n';
        else file << "render " << j.id << ' ' << j.task << ' ' << j.target << '\n';
    }
    // Brings a buffered write's failure out before the test; the destructor would drop it.
    file.flush();
    if (!file) {
        error = "cannot write '" + partsDir + "/jobs': " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<FarmJob> ReadFarmJobs(const std::string& partsDir) {
    std::vector<FarmJob> jobs;
    std::ifstream file(partsDir + "/jobs");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        FarmJob j;
        words >> kind >> j.id;
        if (kind == "render") words >> j.task;
        j.join = kind == "join";
        // Reads to the line's end because the film's path may hold spaces. With no target the read
        // fails and the line is skipped.
        std::getline(words >> std::ws, j.target);
        if ((kind == "render" || kind == "join") && !words.fail() && !j.target.empty()) {
            jobs.push_back(j);
        }
    }
    return jobs;
}
