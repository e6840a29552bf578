/*
 * Appends submitted jobs to a text file in the parts folder, one line a job, and reads them back,
 * so writer and reader must keep the same order of words.
 */
#include "tools/capture-farm/farm_jobs.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string RecordPath(const std::string& partsDir) { return partsDir + "/jobs"; }

}  // namespace

bool RecordFarmJobs(const std::string& partsDir, const std::vector<FarmJob>& jobs,
                    std::string& error) {
    std::ofstream file(RecordPath(partsDir), std::ios::app);
    for (const FarmJob& j : jobs) {
        if (j.join) file << "join " << j.id << ' ' << j.target << '\n';
        else file << "render " << j.id << ' ' << j.task << ' ' << j.target << '\n';
    }
    // Without the flush, a write that fails only when the buffer empties, as on a full disk, would
    // pass the test below.
    file.flush();
    if (!file) {
        error = "cannot write '" + RecordPath(partsDir) + "': " + std::strerror(errno);
        return false;
    }
    return true;
}

std::vector<FarmJob> ReadFarmJobs(const std::string& partsDir) {
    std::vector<FarmJob> jobs;
    std::ifstream file(RecordPath(partsDir));
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string kind;
        FarmJob j;
        words >> kind >> j.id;
        if (kind == "render") words >> j.task;
        j.join = kind == "join";
        // The target takes the rest of the line, so a path may hold spaces; a line cut short fails
        // here and is skipped.
        std::getline(words >> std::ws, j.target);
        if ((kind == "render" || kind == "join") && !words.fail() && !j.target.empty()) {
            jobs.push_back(j);
        }
    }
    return jobs;
}
