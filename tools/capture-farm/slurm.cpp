/*
 * Runs Slurm's command line programs as child processes, turns what they print into values, and
 * writes the shell scripts that are submitted. Submitting and listing both go through RunProgram,
 * which feeds standard input and collects the two outputs and the exit status. It returns true
 * even for a program that ran and failed, so its callers test the status before they use the
 * output. Both script writers build their commands with CommandLine, which quotes each word so
 * that the shell hands it on unchanged.
 */
#include "tools/capture-farm/slurm.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

namespace {

struct ProgramResult {
    int status = -1;  // exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

using TemporaryFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The child writes through a duplicate of this file's descriptor, and duplicates share one offset,
// so it stands behind the child's output until the rewind.
std::string ReadBack(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    return text;
}

// Runs argv[0] (found on PATH) with `input` on its standard input and waits for
// it. Input and outputs go through unnamed temporary files, so no pipe can fill
// up. Fails only when it cannot be started.
bool RunProgram(const std::vector<std::string>& argv, const std::string& input,
                ProgramResult& result, std::string& error) {
    TemporaryFile in(std::tmpfile(), std::fclose), out(std::tmpfile(), std::fclose),
        err(std::tmpfile(), std::fclose);
    if (!in || !out || !err ||
        std::fwrite(input.data(), 1, input.size(), in.get()) != input.size()) {
        error = std::string("cannot make a temporary file: ") + std::strerror(errno);
        return false;
    }
    // Flushes the buffered input to the file and puts the offset the child inherits back to the
    // start; without this the child would find end of file at once.
    std::rewind(in.get());
    std::vector<char*> args;
    // The pointers borrow argv's strings, which stay alive through the exec; execvp needs a null
    // pointer after the last one.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fileno(in.get()), 0);
        dup2(fileno(out.get()), 1);
        dup2(fileno(err.get()), 2);
        execvp(args[0], args.data());
        // Reached only when execvp fails. Descriptor 2 is the error file by now, so this message
        // comes back in result.err, with 127, the shell's own status for a command not found.
        // _exit leaves the stdio buffers copied from the parent unflushed.
        dprintf(2, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    if (pid < 0) {
        error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
        return false;
    }
    int status = 0;
    // A signal handled in this process can interrupt the wait, which is then simply resumed.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell would report it.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadBack(out.get());
    result.err = ReadBack(err.get());
    return true;
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    const size_t end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// What a failed command said, on one line, for a message.
std::string Said(const ProgramResult& r) {
    // Standard output speaks only when standard error is empty; if both are blank, the exit status
    // has to do.
    std::string text = Trim(r.err.empty() ? r.out : r.err);
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text.empty() ? "exit status " + std::to_string(r.status) : text;
}

std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& word : argv) {
        if (!line.empty()) line += ' ';
        line += ShellQuote(word);
    }
    return line;
}

}  // namespace

bool SubmitBatchJob(const std::string& script, const std::vector<std::string>& options,
                    std::string& jobId, std::string& error) {
    std::vector<std::string> argv = {"sbatch", "--parsable"};
    argv.insert(argv.end(), options.begin(), options.end());
    ProgramResult r;
    if (!RunProgram(argv, script, r, error)) return false;
    // --parsable prints "ID" or "ID;CLUSTER".
    jobId = Trim(r.out.substr(0, r.out.find(';')));
    // Tested first to give the installation hint: a failed exec still counts as a run for
    // RunProgram and shows up only as this status.
    if (r.status == 127) {
        error = Said(r) + " (is Slurm's sbatch installed and on the PATH?)";
        return false;
    }
    // Status 0 alone is not enough: the id must be digits only, so other output is not taken for a
    // job.
    if (r.status != 0 || jobId.empty() ||
        jobId.find_first_not_of("0123456789") != std::string::npos) {
        error = "sbatch refused the job: " + Said(r);
        return false;
    }
    return true;
}

std::vector<QueuedTask> ParseQueue(const std::string& text) {
    std::vector<QueuedTask> tasks;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t bar1 = line.find('|');
        const size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
        // Lines with fewer than two bars, empty ones included, are skipped without an error.
        if (bar2 == std::string::npos) continue;
        QueuedTask t;
        t.job = Trim(line.substr(0, bar1));
        const std::string task = Trim(line.substr(bar1 + 1, bar2 - bar1 - 1));
        // "1234|7|RUNNING" gives job 1234, task 7; a task field that is not all digits, such as
        // squeue's "N/A" for a plain job, gives -1.
        t.task = !task.empty() && task.find_first_not_of("0123456789") == std::string::npos
                     ? std::stoi(task)
                     : -1;
        t.state = Trim(line.substr(bar2 + 1));
        if (!t.job.empty()) tasks.push_back(t);
    }
    return tasks;
}

bool ListQueuedTasks(std::vector<QueuedTask>& tasks, std::string& error) {
    ProgramResult r;
    // --array asks for one line per array task; otherwise pending tasks share a line with a range
    // such as [3-9], which ParseQueue would read as -1.
    if (!RunProgram({"squeue", "--me", "--noheader", "--array", "--format=%F|%K|%T"}, "", r,
                    error)) {
        return false;
    }
    if (r.status != 0) {
        error = "squeue failed: " + Said(r);
        return false;
    }
    tasks = ParseQueue(r.out);
    return true;
}

std::string RenderScript(const std::vector<ArrayTaskCommand>& tasks) {
    std::string script =
        "#!/bin/sh\n"
        "# capture-farm: each task of this job array renders one stretch.\n"
        "case \"$SLURM_ARRAY_TASK_ID\" in\n";
    for (const ArrayTaskCommand& t : tasks) {
        // exec replaces the shell, so the program's exit status and any signal that ends it are
        // the task's own.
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

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    // Within single quotes only the quote itself is special, so each one closes the word, adds an
    // escaped quote and opens it again. Empty text becomes '', which still counts as an argument.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}
