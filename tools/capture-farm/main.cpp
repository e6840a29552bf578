// capture-farm - renders a capture on a Slurm cluster: the stretches that have
// no complete part as one job array, then one join job that checks every part
// and joins them into the film. See docs/capture.md.
#include <cstdio>

#include "tools/capture-farm/farm_forms.h"

int main(int argc, char** argv) {
    FarmOptions options;
    std::string text;
    switch (ParseFarmOptions(argc, argv, options, text)) {
        case FarmParse::Help:
            std::fputs(text.c_str(), stdout);
            return EXIT_DONE;
        case FarmParse::Bad:
            return ReportFailure("capture-farm", EXIT_USAGE, text);
        case FarmParse::Run:
            break;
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
