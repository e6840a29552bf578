#include "tools/capture-farm/farm_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "tools/capture-farm/farm_plan.h"
#include "tools/common/command_line.h"

namespace {

const char* const USAGE =
    "capture-farm - render a capture on a Slurm cluster: one job-array task a stretch,\n"
    "then one join job that checks every part and joins them into one film\n"
    "\n"
    "usage:\n"
    "  capture-farm -o demo.mkv [options] [-- sbatch options]   submit (only what is missing)\n"
    "  capture-farm status -o demo.mkv [options]                 done, running, failed, missing\n"
    "  capture-farm join -o demo.mkv [options]                   check and join here\n"
    "\n"
    "capture's options, as capture takes them:\n"
    "  -o, --output FILE   .mkv (lossless FFV1 + FLAC) or .mp4 (H.264 + AAC, encoded once\n"
    "                      from the joined lossless stream)\n"
    "  --size WxH          picture size, default 640x360\n"
    "  --fps N             frames a second, default 30\n"
    "  --from S, --to S    render only the frames from S and before T seconds\n"
    "\n"
    "capture-farm's own:\n"
    "  --stretch S         seconds of film a task renders, default 10 (rounded to whole frames)\n"
    "  --parts DIR         where the lossless parts and the logs go, default NAME.parts\n"
    "                      beside the output; every node must see it at the same path\n"
    "  --wait              after submitting, wait until the film is written (or the join\n"
    "                      has said what is missing) and exit with its status\n"
    "  -- OPTIONS          the rest goes to sbatch for every job: --time, --partition, ...\n"
    "\n"
    "Exit status: 0 done (with --wait: the film is written), 1 failed (a job refused,\n"
    "a part missing), 2 bad command line, 130/143 stopped by SIGINT/SIGTERM (waiting\n"
    "stops, the jobs go on; a join ends at once and removes the unfinished film).\n";

// sbatch options capture-farm sets itself: the user's would break the plan.
bool IsOwnSbatchOption(const std::string& option) {
    for (const char* own : {"--array", "--dependency", "--wrap", "--wait", "--parsable"}) {
        const std::string o = own;
        if (option == o || option.rfind(o + "=", 0) == 0) return true;
    }
    for (const char* own : {"-a", "-d", "-W"}) {
        if (option.rfind(own, 0) == 0) return true;
    }
    return false;
}

}  // namespace

FarmParse ParseFarmOptions(int argc, const char* const* argv, FarmOptions& o,
                           std::string& text) {
    o = FarmOptions{};
    // The form, if any, is the first word; everything after "--" is sbatch's.
    int first = 1;
    if (argc > 1 && (std::string(argv[1]) == "status" || std::string(argv[1]) == "join")) {
        o.form = std::string(argv[1]) == "status" ? FarmForm::Status : FarmForm::Join;
        first = 2;
    }
    std::vector<const char*> ours = {argv[0]};
    for (int i = first; i < argc; ++i) {
        if (std::string(argv[i]) == "--") {
            o.sbatchOptions.assign(argv + i + 1, argv + argc);
            break;
        }
        ours.push_back(argv[i]);
    }

    bool help = false;
    std::string output, size, fps, from, to, stretch, parts;
    CLI::App app;
    app.set_help_flag();
    app.add_flag("-h,--help", help);
    CLI::Option* outputOption = app.add_option("-o,--output", output)->type_name("FILE");
    app.add_option("--size", size);
    app.add_option("--fps", fps);
    app.add_option("--from", from);
    app.add_option("--to", to);
    app.add_option("--stretch", stretch);
    app.add_option("--parts", parts)->type_name("DIR");
    app.add_flag("--wait", o.wait);
    app.add_option("--job-outcome", o.jobOutcome)->type_name("FILE");
    const std::string hint = "(capture-farm --help shows the options)";
    if (!ParseCommandLine(app, static_cast<int>(ours.size()), ours.data(), {hint, hint}, text))
        return FarmParse::Bad;
    if (help) {
        text = USAGE;
        return FarmParse::Help;
    }
    if (outputOption->count() == 0) {
        text = "--output is required " + hint;
        return FarmParse::Bad;
    }
    if (o.form != FarmForm::Submit && (o.wait || !o.sbatchOptions.empty())) {
        text = "--wait and sbatch options go with a submission, not with status or join";
        return FarmParse::Bad;
    }
    if (o.form != FarmForm::Join && !o.jobOutcome.empty()) {
        text = "--job-outcome is for the join job";
        return FarmParse::Bad;
    }
    for (const std::string& option : o.sbatchOptions) {
        if (IsOwnSbatchOption(option)) {
            text = "sbatch's " + option + " is capture-farm's to set: leave it out";
            return FarmParse::Bad;
        }
    }

    // capture's options, checked as capture checks them.
    std::vector<std::string> given = {"-o", output};
    const std::pair<const char*, const std::string*> captureOptions[] = {
        {"--size", &size}, {"--fps", &fps}, {"--from", &from}, {"--to", &to}};
    for (const auto& [name, value] : captureOptions) {
        if (!value->empty()) given.insert(given.end(), {name, *value});
    }
    std::vector<const char*> captureArgv = {"capture"};
    for (const std::string& a : given) captureArgv.push_back(a.c_str());
    if (!ParseCaptureOptions(static_cast<int>(captureArgv.size()), captureArgv.data(), o.capture,
                             text)) {
        return FarmParse::Bad;
    }
    if (o.capture.mode != CaptureMode::Video) {
        text = "capture-farm renders videos: -o wants an .mkv or .mp4";
        return FarmParse::Bad;
    }

    o.stretchSeconds = FARM_DEFAULT_STRETCH_SECONDS;
    if (!stretch.empty()) {
        char* end = nullptr;
        errno = 0;
        o.stretchSeconds = std::strtod(stretch.c_str(), &end);
        if (errno != 0 || *end != '\0' || !(o.stretchSeconds > 0.0) ||
            o.stretchSeconds > FARM_MAX_STRETCH_SECONDS) {
            text = "--stretch wants a number of seconds above 0, up to " +
                   std::to_string(static_cast<int>(FARM_MAX_STRETCH_SECONDS)) + ", not '" +
                   stretch + "'";
            return FarmParse::Bad;
        }
    }

    namespace fs = std::filesystem;
    const fs::path out = fs::absolute(output).lexically_normal();
    o.output = out.string();
    o.partsDir = parts.empty() ? (out.parent_path() / (out.stem().string() + ".parts")).string()
                               : fs::absolute(parts).lexically_normal().string();
    if (fs::path(o.partsDir) == out) {
        text = "--parts and -o name the same path";
        return FarmParse::Bad;
    }
    given[1] = o.output;
    o.passOn = given;
    if (!stretch.empty()) o.passOn.insert(o.passOn.end(), {"--stretch", stretch});
    o.passOn.insert(o.passOn.end(), {"--parts", o.partsDir});
    return FarmParse::Run;
}
