/*
 * Turns the command line into a FarmOptions that the planning and the three forms work from. The
 * words are first split at "--" into the farm's own and sbatch's; the farm's are parsed, then
 * checked for options that do not fit the form, and only then are capture's values read and the
 * paths made absolute. The last step rebuilds a command line from the result, so that the join job
 * arrives at the same plan as the submission. The first problem found ends the parse with its
 * message.
 */
#include "tools/capture-farm/farm_options.h"

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "base/exit_status.h"
#include "base/scene_values.h"
#include "tools/common/command_line.h"

// The default and the limit of --stretch are typed into this text, while the parser takes them
// from FARM_DEFAULT_STRETCH_SECONDS and FARM_MAX_STRETCH_SECONDS: change them together.
std::string FarmUsage() {
    return "capture-farm - render a capture on a Slurm cluster: one job-array task a stretch,\n"
           "then one join job that checks every part and joins them into one film\n"
           "\n"
           "usage:\n"
           "  capture-farm -o demo.mkv [options] [-- sbatch options]   submit (only what is missing)\n"
           "  capture-farm status -o demo.mkv [options]                 done, running, failed, missing\n"
           "  capture-farm join -o demo.mkv [options]                   check and join here\n"
           "\n"
           "capture's options, as capture takes them:\n" +
           CaptureOptionsUsage(true) +
           "\n"
           "capture-farm's own:\n"
           "  --stretch S         seconds of film a task renders, default 10 (rounded to whole\n"
           "                      frames), at most 86400\n"
           "  --parts DIR         where the lossless parts and the logs go, default NAME.parts\n"
           "                      beside the output; every node must see it at the same path\n"
           "  --wait              after submitting, wait until the film is written (or the join\n"
           "                      has said what is missing) and exit with its status\n"
           "  -- OPTIONS          the rest goes to sbatch for every job: --time, --partition, ...\n"
           "\n"
           "Exit status: 0 done (with --wait: the film is written), 1 failed (a job refused,\n"
           "a part missing), 2 bad command line, 130/143 stopped by SIGINT/SIGTERM (waiting\n"
           "stops, the jobs go on; a join ends at once and removes the unfinished film).\n";
}

namespace {

// sbatch options capture-farm sets itself: the user's would break the plan.
bool IsOwnSbatchOption(const std::string& option) {
    // A long option matches whole or up to its "=": "--array=0-3" is refused, but
    // "--wait-all-nodes=1" passes, as "--wait" is only the start of its name.
    for (const char* own : {"--array", "--dependency", "--wrap", "--wait", "--parsable"}) {
        const std::string o = own;
        if (option == o || option.rfind(o + "=", 0) == 0) return true;
    }
    // A short option may have its value attached, as in "-a0-3", so the start is enough.
    // "--account" is not caught by "-a": its second character is a dash.
    for (const char* own : {"-a", "-d", "-W"}) {
        if (option.rfind(own, 0) == 0) return true;
    }
    return false;
}

}  // namespace

bool ParseFarmOptions(int argc, const char* const* argv, FarmOptions& o, std::string& text) {
    o = FarmOptions{};
    // The form, if any, is the first word; everything after "--" is sbatch's.
    const std::string word = argc > 1 ? argv[1] : "";
    if (word == "status" || word == "join")
        o.form = word == "status" ? FarmForm::Status : FarmForm::Join;
    // Skips the program's name and, for status and join, the form's word too. The form must come
    // first: in "-o demo.mkv status" the last word is left to the option parser.
    const char* const* first = argv + (o.form == FarmForm::Submit ? 1 : 2);
    // The string_view makes this compare the text; two plain char pointers would be compared by
    // address.
    const char* const* end = std::find(first, argv + argc, std::string_view("--"));
    if (end != argv + argc) o.sbatchOptions.assign(end + 1, argv + argc);
    // The parser gets an argv of its own, program name first, without the form's word or anything
    // from "--" on.
    std::vector<const char*> ours = {argv[0]};
    ours.insert(ours.end(), first, end);

    std::string stretch, parts;
    CaptureTexts capture;
    CLI::App app;
    // Called without a name, this removes CLI11's built-in help flag, so that --help is an
    // ordinary flag the caller acts on.
    app.set_help_flag();
    app.add_flag("-h,--help", o.help);
    DeclareCaptureOptions(app, capture, true);
    app.add_option("--stretch", stretch);
    app.add_option("--parts", parts)->type_name("DIR");
    app.add_flag("--wait", o.wait);
    app.add_option("--job-outcome", o.jobOutcome)->type_name("FILE");
    const std::string hint = "(capture-farm --help shows the options)";
    if (!ParseCommandLine(app, static_cast<int>(ours.size()), ours.data(), {hint, hint}, text))
        return false;
    // Comes before the checks below, so --help needs no --output.
    if (o.help) return true;
    if (!capture.Given(CAPTURE_OUTPUT)) {
        text = "--output is required " + hint;
        return false;
    }
    if (o.form != FarmForm::Submit && (o.wait || !o.sbatchOptions.empty())) {
        text = "--wait and sbatch options go with a submission, not with status or join";
        return false;
    }
    if (o.form != FarmForm::Join && !o.jobOutcome.empty()) {
        text = "--job-outcome is for the join job";
        return false;
    }
    for (const std::string& option : o.sbatchOptions) {
        if (IsOwnSbatchOption(option)) {
            text = "sbatch's " + option + " is capture-farm's to set: leave it out";
            return false;
        }
    }

    // capture's options, checked as capture checks them.
    if (!ReadCaptureOptions(capture, o.capture, text)) return false;
    if (o.capture.mode != CaptureMode::Video) {
        text = "capture-farm renders videos: -o wants " + FormatChoices();
        return false;
    }

    o.stretchSeconds = FARM_DEFAULT_STRETCH_SECONDS;
    // Written as !(x > 0) so that a NaN, for which every comparison is false, is refused too.
    // Without --stretch the default set above stays.
    if (!stretch.empty() && (!ParseDecimal(stretch, o.stretchSeconds) ||
                             !(o.stretchSeconds > 0.0) ||
                             o.stretchSeconds > FARM_MAX_STRETCH_SECONDS)) {
        text = "--stretch wants a number of seconds above 0, up to " +
               std::to_string(static_cast<int>(FARM_MAX_STRETCH_SECONDS)) + ", not '" + stretch +
               "'";
        return false;
    }

    namespace fs = std::filesystem;
    // Relative paths are resolved against the submitter's current folder now, since the join job
    // gets them as plain text.
    const fs::path out = fs::absolute(o.capture.output).lexically_normal();
    o.output = out.string();
    // Only the last extension is dropped: /data/demo.v2.mkv gets /data/demo.v2.parts.
    o.partsDir = parts.empty() ? (out.parent_path() / (out.stem().string() + ".parts")).string()
                               : fs::absolute(parts).lexically_normal().string();
    // One path cannot be both the film's file and the parts' folder.
    if (fs::path(o.partsDir) == out) {
        text = "--parts and -o name the same path";
        return false;
    }
    // The join job reads the same command line, with the paths made absolute.
    o.passOn = {"-o", o.output};
    // The range and the stretch length decide where the stretches begin and end, and so the parts'
    // names; the join must get them just as they were typed or it would look for other files.
    // --wait and sbatch's options stay out, because a join refuses them.
    o.passOn.insert(o.passOn.end(), o.capture.passedOn.begin(), o.capture.passedOn.end());
    for (CaptureOption id : {CAPTURE_FROM, CAPTURE_TO}) {
        if (capture.Given(id))
            o.passOn.insert(o.passOn.end(), {capture.option[id]->get_name(), capture.value[id]});
    }
    if (!stretch.empty()) o.passOn.insert(o.passOn.end(), {"--stretch", stretch});
    o.passOn.insert(o.passOn.end(), {"--parts", o.partsDir});
    return true;
}

int FailFarm(int status, const std::string& message) {
    return ReportFailure("capture-farm", status, message);
}
