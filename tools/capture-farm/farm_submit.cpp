// Submitting a capture: the stretches without a complete part as one job
// array, a join job after it, and with --wait the wait for the film.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/exit_status.h"
#include "tools/capture-farm/farm_options.h"
#include "tools/capture-farm/farm_parts.h"
#include "tools/capture-farm/slurm.h"
#include "tools/common/stop_signal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// "0-3,5,7-8": the array indices sbatch takes.
std::string ArrayList(const std::vector<int>& tasks) {
    // The tasks must be in ascending order, as SubmitFarm builds them. For {0, 1, 2, 3, 5, 7, 8}
    // the first run goes from i = 0 to j = 3 and gives "0-3"; 5 stands alone; i = 5 and j = 6 give
    // "7-8". An empty list gives empty text.
    std::string list;
    for (size_t i = 0; i < tasks.size();) {
        size_t j = i;
        while (j + 1 < tasks.size() && tasks[j + 1] == tasks[j] + 1) ++j;
        if (!list.empty()) list += ',';
        list += std::to_string(tasks[i]);
        if (j > i) list += '-' + std::to_string(tasks[j]);
        i = j + 1;
    }
    return list;
}

// Refuses to submit while jobs submitted earlier for these parts still run:
// two tasks would write one part, and the older join would find it missing.
bool NoEarlierJobsQueued(const FarmPlan& plan, std::string& error) {
    // Without a record there is nothing to look for, and the queue is not asked. When there is one
    // and the queue cannot be listed, submitting is refused, because an earlier job might still be
    // running.
    const std::vector<FarmJob> recorded = ReadFarmJobs(plan.partsDir);
    if (recorded.empty()) return true;
    std::vector<QueuedTask> queued;
    if (!ListQueuedTasks(queued, error)) return false;
    // Each id is kept as a space, the id and a comma. Searching with both marks keeps job 12 from
    // being found inside " 112,", and names an array with many queued tasks only once.
    std::string busy;
    for (const QueuedTask& q : queued) {
        // Only the job id is compared, so one queued task is enough to mark its whole array as
        // busy.
        const bool ours = std::any_of(recorded.begin(), recorded.end(),
                                      [&q](const FarmJob& j) { return j.id == q.job; });
        // A completing job has ended its script: its part or film is written.
        if (ours && q.state != "COMPLETING" && busy.find(" " + q.job + ",") == std::string::npos)
            busy += " " + q.job + ",";
    }
    if (busy.empty()) return true;
    // Drops the last comma; the leading space stays and separates the list from "jobs" in the
    // message.
    busy.pop_back();
    error = "jobs" + busy + " of " + plan.partsDir +
            " are still queued or running: wait for them to end (capture-farm status shows "
            "them) or cancel them with scancel";
    return false;
}

// A file that cannot be opened reads as empty text, so a join log that is not there prints
// nothing.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Tells a newly written part from one left by an earlier run, by time alone; the contents are not
// checked, so this serves the progress count and not the verdict. st_mtime counts whole seconds,
// so a file written in the very second of submitting has to pass, hence >=.
bool FileWrittenSince(const std::string& path, std::time_t since) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_mtime >= since;
}

// Waits for the join's own record of how it ended, showing the parts as they
// arrive. The join job's state is not asked: a job that never ran can be
// recorded as completed. A join gone from the queue without a record failed.
int WaitForFilm(const FarmPlan& plan, const std::vector<int>& rendering, std::time_t submitted,
                const std::string& joinJob) {
    // The handlers go in before the loop, which then polls StopSignal() once a round; a signal
    // ends the wait without cancelling the jobs.
    InstallStopHandlers();
    const std::string outcome = JoinLogPath(plan, joinJob, ".exit");
    const std::string log = JoinLogPath(plan, joinJob, ".log");
    size_t shownRendered = 0;
    Clock::time_point nextQueueLook = Clock::now() + std::chrono::seconds(10);
    bool joinGone = false;
    for (;;) {
        // The record is looked for before joinGone is acted on, so one that turns up during the
        // last pause still decides the result.
        if (fs::exists(outcome)) {
            std::fputs(ReadWhole(log).c_str(), stderr);
            const int code = std::atoi(ReadWhole(outcome).c_str());
            return code == 0 ? EXIT_DONE : EXIT_FAILED;
        }
        if (joinGone) {
            return FailFarm(EXIT_FAILED, "the join job " + joinJob +
                                             " ended without saying how it went; see " + log);
        }
        if (StopSignal() != 0) {
            std::fprintf(stderr,
                         "capture-farm: stopped waiting; the jobs go on (capture-farm status "
                         "shows them, the join writes %s)\n",
                         log.c_str());
            // The caller sees an exit status made from the signal, and so can tell a stopped wait
            // from a failed film.
            return ExitStatusOfSignal(StopSignal());
        }
        // The entries of `rendering` are stretch indices. Only those are counted, so parts that
        // were complete before submitting do not raise the number.
        const size_t rendered = std::count_if(rendering.begin(), rendering.end(), [&](int task) {
            return FileWrittenSince(plan.stretches[task].part, submitted);
        });
        if (rendered != shownRendered) {
            std::fprintf(stderr, "capture-farm: %zu of %zu stretches rendered\n", rendered,
                         rendering.size());
            shownRendered = rendered;
        }
        // The part files are looked at every round, but the queue only every ten seconds, which
        // spares the Slurm controller.
        if (Clock::now() >= nextQueueLook) {
            std::vector<QueuedTask> queued;
            std::string error;
            // A failed listing only prints a message and leaves joinGone as it was, so a passing
            // Slurm error does not end the wait.
            if (ListQueuedTasks(queued, error)) {
                joinGone = std::none_of(queued.begin(), queued.end(),
                                        [&](const QueuedTask& q) { return q.job == joinJob; });
            } else {
                std::fprintf(stderr, "capture-farm: %s\n", error.c_str());
            }
            // A join that has just ended may take a moment to show its record on
            // a shared file system: look once more after the next pause.
            nextQueueLook = Clock::now() + std::chrono::seconds(10);
        }
        // Once the join has left the queue, the longer pause gives its record time to appear
        // before the next round gives up.
        std::this_thread::sleep_for(std::chrono::seconds(joinGone ? 3 : 1));
    }
}

}  // namespace

// Everything that can refuse the request comes before the first sbatch call. After that the order
// is render array, join job, record: the join needs the array's id for its dependency, and the
// record needs both ids.
int SubmitFarm(const FarmOptions& o, const FarmPlan& plan) {
    // This program's own path, and so the folder capture is installed in.
    std::error_code ignored;
    const std::string self = fs::read_symlink("/proc/self/exe", ignored).string();
    const std::string capture = (fs::path(self).parent_path() / "capture").string();
    if (access(capture.c_str(), X_OK) != 0) {
        return FailFarm(EXIT_FAILED, "capture-farm runs capture from its own folder, but there "
                                     "is no program " + capture);
    }
    const std::string outputDir = fs::path(o.output).parent_path().string();
    if (access(outputDir.c_str(), W_OK) != 0) {
        return FailFarm(EXIT_FAILED,
                        "cannot write the film into " + outputDir + ": " + std::strerror(errno));
    }
    std::error_code made;
    // A folder that already exists is no error here, so the same command can be run again over
    // existing parts.
    fs::create_directories(LogsDir(plan), made);
    if (made) {
        return FailFarm(EXIT_FAILED, "cannot make " + LogsDir(plan) + ": " + made.message());
    }
    std::string error;
    if (!NoEarlierJobsQueued(plan, error)) return FailFarm(EXIT_FAILED, error);

    // Taken before any job exists, so a part written by the new tasks cannot be older than this by
    // the same clock.
    const std::time_t submitted = std::time(nullptr);
    const std::vector<PartReport> reports = CheckEveryPart(plan);
    std::vector<int> todo;
    for (const FarmStretch& s : plan.stretches) {
        if (!reports[s.index].problem.empty()) todo.push_back(s.index);
    }
    // `end` is one past the last frame, so a range [0, 120) is shown as frames 0 to 119.
    std::fprintf(stderr,
                 "capture-farm: %s: frames %lld to %lld at %dx%d, %d fps, in %zu stretches of "
                 "up to %lld frames; parts in %s\n",
                 o.output.c_str(), static_cast<long long>(plan.whole.first),
                 static_cast<long long>(plan.whole.end - 1), plan.width, plan.height, plan.fps,
                 plan.stretches.size(), static_cast<long long>(plan.stretchFrames),
                 plan.partsDir.c_str());
    std::fprintf(stderr, "capture-farm: %zu stretches done, %zu to render%s%s\n",
                 plan.stretches.size() - todo.size(), todo.size(), todo.empty() ? "" : ": ",
                 ArrayList(todo).c_str());

    std::vector<FarmJob> record;
    std::string renderJob;
    if (!todo.empty()) {
        std::vector<ArrayTaskCommand> tasks;
        // Array task numbers are the stretch indices themselves, gaps included: with stretches 2
        // and 5 to do, the tasks are 2 and 5, not 0 and 1.
        for (int i : todo) {
            tasks.push_back({i, CaptureArguments(plan, plan.stretches[i])});
            // CaptureArguments leaves out the program, so its full path is put in front.
            tasks.back().argv.insert(tasks.back().argv.begin(), capture);
        }
        // Slurm replaces %A with the array's job id and %a with the task number, which gives each
        // task its own log.
        std::vector<std::string> sbatch = {"--array=" + ArrayList(todo),
                                           "--job-name=capture-farm",
                                           "--output=" + RenderLogPath(plan, "%A", "%a")};
        sbatch.insert(sbatch.end(), o.sbatchOptions.begin(), o.sbatchOptions.end());
        if (!SubmitBatchJob(RenderScript(tasks), sbatch, renderJob, error)) {
            return FailFarm(EXIT_FAILED, error);
        }
        // One record per task, keyed by part file name, lets ShowFarmStatus trace a part back to
        // its job and log.
        for (int i : todo) {
            record.push_back(FarmJob{false, renderJob, i,
                                     fs::path(plan.stretches[i].part).filename().string()});
        }
    }

    // The join is this same program with the options to pass on. Its job id is unknown until
    // sbatch answers, so the outcome path carries %j here, while WaitForFilm builds the same path
    // with the real id.
    std::vector<std::string> join = {self, "join"};
    join.insert(join.end(), o.passOn.begin(), o.passOn.end());
    join.insert(join.end(), {"--job-outcome", JoinLogPath(plan, "%j", ".exit")});
    std::vector<std::string> sbatch = {"--job-name=capture-farm-join",
                                       "--output=" + JoinLogPath(plan, "%j", ".log")};
    // afterany releases the join when all tasks have ended, whether they succeeded or not; afterok
    // would leave it waiting after one failed task. With nothing to render there is no dependency.
    if (!renderJob.empty()) sbatch.push_back("--dependency=afterany:" + renderJob);
    sbatch.insert(sbatch.end(), o.sbatchOptions.begin(), o.sbatchOptions.end());
    std::string joinJob;
    const bool joinSubmitted = SubmitBatchJob(CommandScript(join), sbatch, joinJob, error);
    if (joinSubmitted) record.push_back(FarmJob{true, joinJob, -1, o.output});
    std::string recordError;
    // Recorded even when the join was refused, because the render tasks are queued by then and
    // later runs must find them. A failure to record is only reported, since the jobs go on
    // regardless.
    if (!RecordFarmJobs(plan.partsDir, record, recordError)) {
        std::fprintf(stderr, "capture-farm: %s\n", recordError.c_str());
    }
    if (!joinSubmitted) {
        // Without a render job nothing was queued, so the plain error is enough; otherwise the
        // message has to say that an array is running.
        if (renderJob.empty()) return FailFarm(EXIT_FAILED, error);
        return FailFarm(EXIT_FAILED, error + "\ncapture-farm: job " + renderJob +
                                         " renders the stretches; run the same command again "
                                         "once it has ended to join them");
    }

    if (renderJob.empty()) {
        std::fprintf(stderr, "capture-farm: submitted join job %s\n", joinJob.c_str());
    } else {
        std::fprintf(stderr,
                     "capture-farm: submitted job %s (%zu tasks) and join job %s, which runs "
                     "when every task has ended\n",
                     renderJob.c_str(), todo.size(), joinJob.c_str());
    }
    if (!o.wait) {
        std::fprintf(stderr,
                     "capture-farm: the join writes %s; its messages go to %s. `capture-farm "
                     "status` with the same options shows how far it is\n",
                     o.output.c_str(), JoinLogPath(plan, joinJob, ".log").c_str());
        return EXIT_DONE;
    }
    return WaitForFilm(plan, todo, submitted, joinJob);
}
