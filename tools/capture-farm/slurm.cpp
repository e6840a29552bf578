#include "tools/capture-farm/slurm.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace {

void CloseBoth(int fds[2]) {
    if (fds[0] >= 0) close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
}

std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    const size_t end = text.find_last_not_of(" \t\r\n");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// What a failed command said, on one line, for a message.
std::string Said(const ProgramResult& r) {
    std::string text = Trim(r.err.empty() ? r.out : r.err);
    for (char& c : text) {
        if (c == '\n') c = ' ';
    }
    return text.empty() ? "exit status " + std::to_string(r.status) : text;
}

}  // namespace

bool RunProgram(const std::vector<std::string>& argv, const std::string& input,
                ProgramResult& result, std::string& error) {
    result = ProgramResult{};
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        error = std::string("cannot make a pipe: ") + std::strerror(errno);
        CloseBoth(in), CloseBoth(out), CloseBoth(err);
        return false;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execvp(args[0], args.data());
        dprintf(2, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    close(in[0]), close(out[1]), close(err[1]);
    if (pid < 0) {
        error = std::string("cannot start ") + argv[0] + ": " + std::strerror(errno);
        close(in[1]), close(out[0]), close(err[0]);
        return false;
    }

    // Feed the input and drain both outputs together, so no pipe fills up.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    int inFd = in[1];
    if (input.empty()) close(inFd), inFd = -1;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t n = write(fds[2].fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if (n < 0 && errno != EINTR) written = input.size();  // it stopped reading
            if (written == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0) close(fds[2].fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

bool SubmitBatchJob(const std::string& script, const std::vector<std::string>& options,
                    std::string& jobId, std::string& error) {
    std::vector<std::string> argv = {"sbatch", "--parsable"};
    argv.insert(argv.end(), options.begin(), options.end());
    ProgramResult r;
    if (!RunProgram(argv, script, r, error)) return false;
    // --parsable prints "ID" or "ID;CLUSTER".
    jobId = Trim(r.out.substr(0, r.out.find(';')));
    if (r.status == 127) {
        error = Said(r) + " (is Slurm's sbatch installed and on the PATH?)";
        return false;
    }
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
        if (bar2 == std::string::npos) continue;
        QueuedTask t;
        t.job = Trim(line.substr(0, bar1));
        const std::string task = Trim(line.substr(bar1 + 1, bar2 - bar1 - 1));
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
