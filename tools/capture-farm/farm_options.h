// farm_options.h - the command line of capture-farm, parsed and checked, and
// the three forms it runs.
//
//     capture-farm -o demo.mkv [capture options] [--stretch S] [--parts DIR] [--wait]
//                  [-- sbatch options]
//     capture-farm status -o demo.mkv [the same options]
//     capture-farm join -o demo.mkv [the same options]
//
// capture's own options (those of CAPTURE_OPTIONS a farm takes) are declared
// and checked by capture's own code, so a command that capture would refuse is
// refused here, before a single task is submitted.
#pragma once

#include <string>
#include <vector>

#include "tools/capture-farm/farm_plan.h"
#include "tools/capture/capture_options.h"

enum class FarmForm {
    Submit,  // render the missing stretches and join them, on the cluster
    Status,  // say which stretches are done, queued, running, failed or missing
    Join,    // check and join the parts here (what the join job runs)
};

struct FarmOptions {
    FarmForm form = FarmForm::Submit;
    CaptureOptions capture;           // a video capture of the whole range
    std::string output;               // absolute
    std::string partsDir;             // absolute
    double stretchSeconds = 0.0;
    bool wait = false;
    std::string jobOutcome;           // join: file for its exit status, "%j" the job id
    std::vector<std::string> sbatchOptions;
    // The options as given, absolute paths, for the join job's own command line.
    std::vector<std::string> passOn;
    bool help = false;                // --help: print FarmUsage() and do nothing else
};

// Reads argv. Returns false with a one-line reason in `error` for anything it
// cannot use.
bool ParseFarmOptions(int argc, const char* const* argv, FarmOptions& options,
                      std::string& error);

// The --help text.
std::string FarmUsage();

// Each form prints its own messages and returns the exit status.

// Submits the stretches that have no complete part and a join job after them;
// with --wait, waits for the join and returns its status.
int SubmitFarm(const FarmOptions& options, const FarmPlan& plan);

// Prints every stretch's state and what the cluster still holds.
int ShowFarmStatus(const FarmOptions& options, const FarmPlan& plan);

// Checks every part and, only when all are complete, joins them into the film.
int JoinFarm(const FarmOptions& options, const FarmPlan& plan);

// "capture-farm: message" on stderr; returns `status`.
int FailFarm(int status, const std::string& message);
