// Joining: every part checked first; only when all are complete is the film
// written, under a temporary name in its own folder, and renamed into place.
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/exit_status.h"
#include "tools/capture-farm/farm_options.h"
#include "tools/capture-farm/farm_parts.h"
#include "tools/capture-farm/part_join.h"
#include "tools/common/output_file.h"
#include "tools/common/stop_signal.h"

namespace {

namespace fs = std::filesystem;

// Names the stretches that hold no complete part; true when there are none.
bool EveryPartComplete(const FarmPlan& plan, const std::vector<PartReport>& reports) {
    size_t bad = 0;
    for (const FarmStretch& s : plan.stretches) {
        const std::string& problem = reports[s.index].problem;
        if (problem.empty()) continue;
        ++bad;
        std::string note;
        if (fs::exists(PartialName(s.part))) {
            note = " (capture was stopped while rendering it, a time limit perhaps: " +
                   PartialName(s.part) + " holds what it had)";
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

int Join(const FarmOptions& o, const FarmPlan& plan) {
    const std::vector<PartReport> reports = CheckEveryPart(plan);
    if (!EveryPartComplete(plan, reports)) return EXIT_FAILED;
    std::vector<std::string> parts;
    for (const FarmStretch& s : plan.stretches) {
        const std::string differs = CompareParts(reports[0].contents, reports[s.index].contents);
        if (!differs.empty()) {
            return FailFarm(EXIT_FAILED,
                            s.part + " " + differs + "; remove it and run the same command again");
        }
        parts.push_back(s.part);
    }

    // A signal (a job's time limit) ends the join at once and removes the unfinished film.
    InstallStopHandlers();
    EndAtFirstSignal();
    OutputFile film;
    std::string error;
    if (!ReserveOutput(film, o.output, error)) return FailFarm(FailedOrStopped(), error);

    // A film in the parts' own format is their packets joined; any other is
    // encoded once from them.
    const OutputFormat& format = FormatOf(o.capture.videoKind);
    const bool lossless = &format == &PartFormat();
    std::fprintf(stderr, "capture-farm: joining %zu parts into %s%s\n", parts.size(),
                 o.output.c_str(),
                 lossless ? "" : (std::string(" (encoding ") + format.description + " once)").c_str());
    const int64_t samples = static_cast<int64_t>(plan.whole.endSample) - plan.whole.firstSample;
    bool ok = lossless ? JoinLosslessParts(parts, plan.fps, samples, film.writePath, error)
                       : EncodePartsOnce(parts,
                                         MediaWriterDesc{film.writePath, format.kind, plan.width,
                                                         plan.height, plan.fps, plan.whole.first,
                                                         film.path},
                                         error);
    if (ok) {
        ok = CommitOutput(film, error);
    } else {
        DiscardOutput(film);
    }
    if (!ok) return FailFarm(EXIT_FAILED, error);

    const int64_t frames = plan.whole.end - plan.whole.first;
    std::fprintf(stderr, "capture-farm: wrote %s: %lld frames (%s s) at %dx%d, %d fps\n",
                 o.output.c_str(), static_cast<long long>(frames),
                 FrameTimeText(frames, plan.fps).c_str(), plan.width, plan.height, plan.fps);
    return EXIT_DONE;
}

}  // namespace

int JoinFarm(const FarmOptions& o, const FarmPlan& plan) {
    const int code = Join(o, plan);
    if (!o.jobOutcome.empty()) {
        // "%j" is the job's id, as in sbatch's file names.
        const char* job = std::getenv("SLURM_JOB_ID");
        const std::string path = ExpandJobId(o.jobOutcome, job != nullptr ? job : "local");
        // Whole or not at all: the submitter reads it as soon as it appears.
        OutputFile outcome;
        std::string error;
        const std::string text = std::to_string(code) + "\n";
        if (!OpenOutput(outcome, path, error) ||
            !WriteToOutput(outcome, text.data(), text.size(), error) ||
            !CommitOutput(outcome, error)) {
            return FailFarm(EXIT_FAILED, "cannot record the outcome: " + error);
        }
    }
    return code;
}
