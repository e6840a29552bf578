// capture-farm on a real, private one-node Slurm cluster: three one-second
// stretches at 160x96 and 10 frames a second, one of them made to fail, then
// the same command again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/capture_test_util.h"
#include "tests/farm_cluster.h"

namespace {

namespace fs = std::filesystem;

const std::string kCapture = CAPTURE_EXE;
// A fault that leaves a job waiting for ever must fail the test, not hang it.
const std::string kFarm = "timeout 180 " + std::string(CAPTURE_FARM_EXE);

class FarmOnCluster : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        started = StartCluster(cluster, 2, error);
        startError = error;
    }
    static void TearDownTestSuite() { StopCluster(cluster); }
    void SetUp() override { ASSERT_TRUE(started) << startError; }

    static OneNodeCluster cluster;
    static bool started;
    static std::string startError;
};

OneNodeCluster FarmOnCluster::cluster;
bool FarmOnCluster::started = false;
std::string FarmOnCluster::startError;

struct stat StatOf(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info;
}

// The stretches the newest render job of a parts folder was asked for.
std::vector<int> NewestRenderTasks(const std::string& partsDir) {
    std::ifstream record(partsDir + "/jobs");
    std::vector<std::pair<std::string, int>> tasks;
    std::string kind, job, rest;
    int task;
    while (record >> kind >> job) {
        if (kind == "render" && record >> task) tasks.push_back({job, task});
        std::getline(record, rest);
    }
    std::vector<int> newest;
    for (const auto& [id, t] : tasks) {
        if (id == tasks.back().first) newest.push_back(t);
    }
    return newest;
}

TEST_F(FarmOnCluster, RendersChecksJoinsAndRerendersOnlyWhatIsMissing) {
    ScratchDir dir;
    const std::string film = dir.File("film.mkv"), reference = dir.File("reference.mkv");
    const std::string parts = dir.File("film.parts");
    // Ten frames a stretch keep the rendering short on a busy machine.
    const std::string options = " --size 160x96 --fps 10 --to 3 --stretch 1";
    const std::string part0 = parts + "/160x96-10fps-frames-000000-000010.mkv";
    const std::string part1 = parts + "/160x96-10fps-frames-000010-000020.mkv";
    const std::string part2 = parts + "/160x96-10fps-frames-000020-000030.mkv";

    // Stretch 1's task fails: a folder sits where its part must go.
    fs::create_directories(part1);
    const CommandResult first = RunCommand(kFarm + " -o " + film + options + " --wait");
    EXPECT_EQ(first.exitCode, 1) << first.output;
    EXPECT_NE(first.output.find("stretch 1 (1 s to 2 s, frames 10 to 19): "
                                "160x96-10fps-frames-000010-000020.mkv is not a file"),
              std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("run the same capture-farm command again"), std::string::npos);
    EXPECT_FALSE(fs::exists(film));

    const CommandResult status = RunCommand(kFarm + " status -o " + film + options);
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("done      stretch 0"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("failed    stretch 1"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("done      stretch 2"), std::string::npos) << status.output;

    // Mend stretch 1, and spoil stretch 2's part: it is there but holds half a file.
    fs::remove(part1);
    fs::resize_file(part2, fs::file_size(part2) / 2);
    const struct stat before = StatOf(part0);
    const CommandResult second = RunCommand(kFarm + " -o " + film + options + " --wait");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_NE(second.output.find("1 stretches done, 2 to render: 1-2"), std::string::npos)
        << second.output;
    EXPECT_EQ(NewestRenderTasks(parts), (std::vector<int>{1, 2}));
    const struct stat after = StatOf(part0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
        << "stretch 0 was rendered again";

    // The joined film is one capture of the whole range, bit for bit.
    const CommandResult whole =
        RunCommand(kCapture + " -o " + reference + " --size 160x96 --fps 10 --to 3");
    ASSERT_EQ(whole.exitCode, 0) << whole.output;
    const std::vector<uint8_t> pictures = DecodeRgb(film);
    EXPECT_EQ(pictures.size(), 30u * 160 * 96 * 3);
    EXPECT_TRUE(pictures == DecodeRgb(reference));
    const std::vector<int32_t> sound = DecodeSound(film);
    EXPECT_EQ(sound.size(), 2u * 3 * 44100);
    EXPECT_TRUE(sound == DecodeSound(reference));

    const CommandResult done = RunCommand(kFarm + " status -o " + film + options);
    EXPECT_NE(done.output.find("3 stretches: 3 done"), std::string::npos) << done.output;
}

// Every job id recorded in a parts folder, render and join.
std::vector<std::string> RecordedJobs(const std::string& partsDir) {
    std::ifstream record(partsDir + "/jobs");
    std::vector<std::string> jobs;
    std::string kind, job, rest;
    while (record >> kind >> job) {
        if (jobs.empty() || jobs.back() != job) jobs.push_back(job);
        std::getline(record, rest);
    }
    return jobs;
}

TEST_F(FarmOnCluster, HeldTasksShowAsPendingBlockASecondSubmitAndFailOnceCancelled) {
    ScratchDir dir;
    const std::string film = dir.File("held.mkv"), parts = dir.File("held.parts");
    const std::string options = " --size 160x96 --fps 10 --to 2 --stretch 1";

    // Held in the queue by sbatch's own option, so the tasks cannot start.
    const CommandResult submitted = RunCommand(kFarm + " -o " + film + options + " -- --hold");
    ASSERT_EQ(submitted.exitCode, 0) << submitted.output;
    const std::vector<std::string> jobs = RecordedJobs(parts);
    ASSERT_EQ(jobs.size(), 2u) << "a render job and a join job";

    const CommandResult held = RunCommand(kFarm + " status -o " + film + options);
    EXPECT_EQ(held.exitCode, 0) << held.output;
    EXPECT_NE(held.output.find("pending   stretch 0 (0 s to 1 s, frames 0 to 9): job " + jobs[0] + "_0"),
              std::string::npos)
        << held.output;
    EXPECT_NE(held.output.find("pending   stretch 1"), std::string::npos) << held.output;
    EXPECT_NE(held.output.find("2 stretches: 2 pending"), std::string::npos) << held.output;

    // The same command again submits nothing while the first jobs are queued.
    const CommandResult again = RunCommand(kFarm + " -o " + film + options);
    EXPECT_NE(again.exitCode, 0) << again.output;
    EXPECT_NE(again.output.find("still queued or running"), std::string::npos) << again.output;
    EXPECT_EQ(RecordedJobs(parts), jobs);

    // Cancelled, the tasks leave their stretches failed, not done.
    ASSERT_EQ(RunCommand("scancel " + jobs[0] + " " + jobs[1]).exitCode, 0);
    const auto queued = [&] {
        const std::string queue = "\n" + RunCommand("squeue --noheader --me --format=%F").output;
        return queue.find("\n" + jobs[0] + "\n") != std::string::npos ||
               queue.find("\n" + jobs[1] + "\n") != std::string::npos;
    };
    for (int i = 0; i < 100 && queued(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_FALSE(queued()) << "the cancelled jobs are still in the queue";
    const CommandResult cancelled = RunCommand(kFarm + " status -o " + film + options);
    EXPECT_NE(cancelled.output.find("2 stretches: 2 failed"), std::string::npos) << cancelled.output;
    EXPECT_FALSE(fs::exists(film));
}

}  // namespace
