// farm_jobs.h - the jobs capture-farm submitted for a parts folder, kept in the
// folder's file "jobs", one line a task:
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
