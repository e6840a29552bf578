/*
 * Cuts the range to capture into stretches, names the part each one renders, and builds the
 * capture arguments for a stretch. The cuts lie on multiples of the stretch length counted from
 * frame 0, not from the start of the range, so captures of overlapping ranges share the parts
 * between the same cuts. Frame ranges are half-open throughout: a stretch's end is the next one's
 * first frame.
 */
#include "tools/capture-farm/farm_plan.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

std::string FrameTimeText(int64_t frame, int fps) {
    char text[32];
    const double seconds = static_cast<double>(frame) / fps;
    // to_chars writes the shortest text that reads back as the same double, whatever the locale:
    // frame 45 at 30 fps gives "1.5". It adds no terminating zero, hence the length from
    // result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, seconds);
    return std::string(text, result.ptr);
}

bool PlanFarm(const CaptureOptions& capture, double stretchSeconds, const std::string& partsDir,
              FarmPlan& plan, std::string& error) {
    plan = FarmPlan{};
    plan.width = capture.width;
    plan.height = capture.height;
    plan.fps = capture.fps;
    plan.partsDir = partsDir;
    plan.passedOn = capture.passedOn;
    if (!PlanStretch(capture.hasFrom, capture.fromSeconds, capture.hasTo, capture.toSeconds,
                     capture.fps, plan.whole, error)) {
        return false;
    }
    const double frames = stretchSeconds * capture.fps;
    char text[160] = "";
    // From half a frame up, llround below gives at least 1, so the step is never 0 as a divisor.
    // The negated comparison also catches a NaN.
    if (!std::isfinite(stretchSeconds) || !(frames >= 0.5)) {
        std::snprintf(text, sizeof text,
                      "--stretch %g holds no whole frame at %d fps: give at least %g seconds",
                      stretchSeconds, capture.fps, 1.0 / capture.fps);
    } else if (stretchSeconds > FARM_MAX_STRETCH_SECONDS) {
        std::snprintf(text, sizeof text,
                      "--stretch %g is longer than the %g seconds a stretch may last",
                      stretchSeconds, FARM_MAX_STRETCH_SECONDS);
    }
    if (text[0] != '\0') {
        error = text;
        return false;
    }
    plan.stretchFrames = std::min<int64_t>(std::llround(frames), SongFrameCount(capture.fps));

    const int64_t step = plan.stretchFrames;
    int64_t first = plan.whole.first;
    while (first < plan.whole.end) {
        // The next multiple of step after first, or the range's end if that is nearer. With a step
        // of 300, frames 450 to 1000 become 450-600, 600-900 and 900-1000.
        const int64_t end = std::min((first / step + 1) * step, plan.whole.end);
        // Size and rate in the name too, so a preview at another size rendered into
        // the same folder does not overwrite the parts of the real capture.
        char name[96];
        // The zeros in front make the names sort in frame order up to frame 999999.
        std::snprintf(name, sizeof name, "%dx%d-%dfps-frames-%06lld-%06lld%s", plan.width,
                      plan.height, plan.fps, static_cast<long long>(first),
                      static_cast<long long>(end), PartFormat().ending);
        // The index is the stretch's place in the vector; the part reports are looked up by it.
        plan.stretches.push_back({static_cast<int>(plan.stretches.size()),
                                  StretchOfFrames(first, end, capture.fps), partsDir + "/" + name});
        first = end;
    }
    return true;
}

std::vector<std::string> CaptureArguments(const FarmPlan& plan, const FarmStretch& s) {
    std::vector<std::string> arguments = plan.passedOn;
    arguments.insert(arguments.end(), {"--from", FrameTimeText(s.frames.first, plan.fps),  //
                                       "--to", FrameTimeText(s.frames.end, plan.fps),      //
                                       "-o", s.part});
    return arguments;
}

// The times show the exclusive end but the frames the last one rendered: at 30 fps, "10 s to 20 s,
// frames 300 to 599".
std::string DescribeStretch(const FarmPlan& plan, const FarmStretch& s) {
    return "stretch " + std::to_string(s.index) + " (" + FrameTimeText(s.frames.first, plan.fps) +
           " s to " + FrameTimeText(s.frames.end, plan.fps) + " s, frames " +
           std::to_string(s.frames.first) + " to " + std::to_string(s.frames.end - 1) + ")";
}
