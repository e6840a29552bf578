// farm_plan.h - a capture cut into stretches, one job-array task each: the
// frames and samples every stretch holds, the part file it is rendered into and
// the capture command line that renders it.
//
//     FarmPlan plan;
//     if (!PlanFarm(captureOptions, 10.0, "/data/demo.parts", plan, error)) ...
//     for (const FarmStretch& s : plan.stretches) CaptureArguments(plan, s);
//
// Stretch boundaries fall on whole multiples of the stretch length counted from
// frame 0, whatever --from says, so parts keep their names (and stay usable)
// when the same capture is asked for over a longer or shorter range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/capture/capture_options.h"
#include "tools/capture/frame_timeline.h"

struct FarmStretch {
    int index;            // the array task number: its place in the plan, from 0
    FrameStretch frames;  // frames [first, end) and the samples they cover
    std::string part;     // the lossless part file it is rendered into
};

struct FarmPlan {
    int width;
    int height;
    int fps;
    FrameStretch whole;        // the whole --from/--to range
    int64_t stretchFrames;     // frames in a stretch that is not cut by --from or --to
    std::string partsDir;
    std::vector<FarmStretch> stretches;
    std::vector<std::string> passedOn;  // capture's options every task takes as given
};

constexpr double FARM_DEFAULT_STRETCH_SECONDS = 10.0;
// A day: far longer than any song, and short enough to count in frames.
constexpr double FARM_MAX_STRETCH_SECONDS = 86400.0;

// Cuts the range of a checked video capture command line into stretches of
// `stretchSeconds` (rounded to whole frames). Fails with a reason when a stretch
// would hold no frame or is longer than FARM_MAX_STRETCH_SECONDS.
bool PlanFarm(const CaptureOptions& capture, double stretchSeconds, const std::string& partsDir,
              FarmPlan& plan, std::string& error);

// The shortest decimal time that capture's --from and --to turn back into
// exactly frame `frame`: "2", "0.1", "0.3333333333333333".
std::string FrameTimeText(int64_t frame, int fps);

// capture's arguments (without the program) that render stretch `s` into its
// part: the options passed on as the user gave them, and the stretch's own.
std::vector<std::string> CaptureArguments(const FarmPlan& plan, const FarmStretch& s);

// "stretch 3 (3 s to 4 s, frames 90 to 119)", for messages.
std::string DescribeStretch(const FarmPlan& plan, const FarmStretch& s);
