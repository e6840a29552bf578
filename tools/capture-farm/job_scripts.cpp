/*
 * Builds the text of the batch scripts, passing each word of a command through ShellQuote so that
 * spaces and shell characters reach the program unchanged.
 */
#include "tools/capture-farm/job_scripts.h"

namespace {

std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& word : argv) {
        if (!line.empty()) line += ' ';
        line += ShellQuote(word);
    }
    return line;
}

}  // namespace

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote
        // added and the quoting opened again.
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

std::string RenderScript(const std::vector<ArrayTaskCommand>& tasks) {
    std::string script =
        "#!/bin/sh\n"
        "# capture-farm: each task of this job array renders one stretch.\n"
        "case \"$SLURM_ARRAY_TASK_ID\" in\n";
    for (const ArrayTaskCommand& t : tasks) {
        // exec replaces the shell, so the task ends with the command's own status and never
        // reaches the lines after esac.
        script += "  " + std::to_string(t.task) + ") exec " + CommandLine(t.argv) + " ;;\n";
    }
    script +=
        "esac\n"
        "echo \"capture-farm: this job array has no task $SLURM_ARRAY_TASK_ID\" >&2\n"
        "exit 2\n";
    return script;
}

std::string CommandScript(const std::vector<std::string>& argv) {
    return "#!/bin/sh\nexec " + CommandLine(argv) + "\n";
}
