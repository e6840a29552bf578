// capture-farm - renders a capture on a Slurm cluster: the stretches that have
// no complete part as one job array, then one join job that checks every part
// and joins them into the film. See docs/capture.md.
#include <cstdio>

#include "base/exit_status.h"
#include "tools/capture-farm/farm_options.h"

int main(int argc, char** argv) {
    FarmOptions options;
    std::string error;
    if (!ParseFarmOptions(argc, argv, options, error)) return FailFarm(EXIT_USAGE, error);
    if (options.help) {
        std::fputs(FarmUsage().c_str(), stdout);
        return EXIT_DONE;
    }
    // The forms share one plan: a range it cannot cut is a bad command line for each.
    FarmPlan plan;
    if (!PlanFarm(options.capture, options.stretchSeconds, options.partsDir, plan, error))
        return FailFarm(EXIT_USAGE, error);
    switch (options.form) {
        case FarmForm::Status:
            return ShowFarmStatus(options, plan);
        case FarmForm::Join:
            return JoinFarm(options, plan);
        case FarmForm::Submit:
            break;
    }
    return SubmitFarm(options, plan);
}
