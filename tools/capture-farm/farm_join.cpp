// Joining: every part checked first; only when all are complete is the film
// written, under a temporary name in its own folder, and renamed into place.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tools/capture-farm/farm_forms.h"
#include "tools/capture-farm/farm_parts.h"
#include "tools/capture-farm/part_join.h"

namespace {

namespace fs = std::filesystem;

// The unfinished film, removed if a signal (a job's time limit) ends the join.
char unfinished[4096];

void OnStopSignal(int signal) {
    if (unfinished[0] != '\0') unlink(unfinished);
    _exit(ExitStatusOfSignal(signal));
}

int Fail(int status, const std::string& error) {
    return ReportFailure("capture-farm", status, error);
}

// Names the stretches that hold no complete part; true when there are none.
bool EveryPartComplete(const FarmPlan& plan, const std::vector<PartReport>& reports) {
    size_t bad = 0;
    for (const FarmStretch& s : plan.stretches) {
        const std::string& problem = reports[s.index].problem;
        if (problem.empty()) continue;
        ++bad;
        std::string note;
        if (fs::exists(PartialPartPath(s.part))) {
            note = " (capture was stopped while rendering it, a time limit perhaps: " +
                   PartialPartPath(s.part) + " holds what it had)";
        }
        std::fprintf(stderr, "capture-farm: %s: %s %s%s\n", DescribeStretch(plan, s).c_str(),
                     fs::path(s.part).filename().c_str(), problem.c_str(), note.c_str());
    }
    if (bad == 0) return true;
    std::fprintf(stderr,
                 "capture-farm: %zu of %zu stretches have no complete part, so nothing was "
                 "joined; run the same capture-farm command again to render just those\n",
                 bad, plan.stretches.size());
    return false;
}

int Join(const FarmOptions& o) {
    FarmPlan plan;
    std::string error;
    if (!PlanFarm(o.capture, o.stretchSeconds, o.partsDir, plan, error)) {
        return Fail(EXIT_USAGE, error);
    }
    const std::vector<PartReport> reports = CheckEveryPart(plan);
    if (!EveryPartComplete(plan, reports)) return EXIT_FAILED;
    std::vector<std::string> parts;
    for (const FarmStretch& s : plan.stretches) {
        const std::string differs = CompareParts(reports[0].contents, reports[s.index].contents);
        if (!differs.empty()) {
            return Fail(EXIT_FAILED, s.part + " " + differs +
                                         "; remove it and run the same command again");
        }
        parts.push_back(s.part);
    }

    std::string temporary = o.output + ".tmp-XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        return Fail(EXIT_FAILED, "cannot write into " +
                                          fs::path(o.output).parent_path().string() + ": " +
                                          std::strerror(errno));
    }
    // mkstemp makes the file private; the film gets the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    std::snprintf(unfinished, sizeof unfinished, "%s", temporary.c_str());
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    const bool lossless = o.capture.videoKind == VideoKind::Lossless;
    std::fprintf(stderr, "capture-farm: joining %zu parts into %s%s\n", parts.size(),
                 o.output.c_str(), lossless ? "" : " (encoding H.264 and AAC once)");
    const int64_t samples = static_cast<int64_t>(plan.whole.endSample) - plan.whole.firstSample;
    bool ok = lossless ? JoinLosslessParts(parts, plan.fps, samples, temporary, error)
                       : EncodePartsAsMp4(parts,
                                          MediaWriterDesc{temporary, VideoKind::H264Aac,
                                                          plan.width, plan.height, plan.fps},
                                          error);
    if (ok && std::rename(temporary.c_str(), o.output.c_str()) != 0) {
        error = "cannot rename " + temporary + " to " + o.output + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) unlink(temporary.c_str());
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    unfinished[0] = '\0';
    if (!ok) return Fail(EXIT_FAILED, error);

    const int64_t frames = plan.whole.end - plan.whole.first;
    std::fprintf(stderr, "capture-farm: wrote %s: %lld frames (%s s) at %dx%d, %d fps\n",
                 o.output.c_str(), static_cast<long long>(frames),
                 FrameTimeText(frames, plan.fps).c_str(), plan.width, plan.height, plan.fps);
    return EXIT_DONE;
}

}  // namespace

int JoinFarm(const FarmOptions& o) {
    const int code = Join(o);
    if (!o.jobOutcome.empty()) {
        // "%j" is the job's id, as in sbatch's file names.
        std::string path = o.jobOutcome;
        const char* job = std::getenv("SLURM_JOB_ID");
        for (size_t at; (at = path.find("%j")) != std::string::npos;) {
            path.replace(at, 2, job != nullptr ? job : "local");
        }
        const std::string temporary = path + ".tmp";
        FILE* file = std::fopen(temporary.c_str(), "w");
        const bool written = file != nullptr && std::fprintf(file, "%d\n", code) > 0;
        if (file == nullptr || std::fclose(file) != 0 || !written ||
            std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "capture-farm: cannot record the outcome in %s: %s\n",
                         path.c_str(), std::strerror(errno));
            return EXIT_FAILED;
        }
    }
    return code;
}
