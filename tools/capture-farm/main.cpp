// capture-farm - renders a capture on a Slurm cluster: the stretches that have
// no complete part as one job array, then one join job that checks every part
// and joins them into the film. See docs/capture.md.
#include <cstdio>

#include "tools/capture-farm/farm_forms.h"

int main(int argc, char** argv) {
    FarmOptions options;
    std::string error;
    if (!ParseFarmOptions(argc, argv, options, error))
        return ReportFailure("capture-farm", EXIT_USAGE, error);
    if (options.help) {
        std::fputs(FarmUsage().c_str(), stdout);
        return EXIT_DONE;
    }
    switch (options.form) {
        case FarmForm::Status:
            return ShowFarmStatus(options);
        case FarmForm::Join:
            return JoinFarm(options);
        case FarmForm::Submit:
            break;
    }
    return SubmitFarm(options);
}
