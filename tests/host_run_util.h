// host_run_util.h - runs the real `intro` on a private Xvfb display, for the
// end-to-end host tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace host_run {

// Starts `argv` with `env` added to the environment, stdout and stderr into `log`.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& log) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// The exit status of `pid` once it ends within `seconds`; -1 if it is still running.
inline int WaitExit(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return -1;
}

inline std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) text += buffer;
        pclose(pipe);
    }
    return text;
}

inline std::string ReadFile(const std::string& path) { return Output("cat '" + path + "'"); }

// An Xvfb server on a free display number with a 24-bit screen; ends with the object.
struct Display {
    pid_t server = -1;
    int readyPipe = -1;
    std::string name;

    Display() {
        int fds[2];
        if (pipe(fds) != 0) return;
        server = fork();
        if (server == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number, then a line feed, once it is ready; the
        // pipe stays open so that no write of it fails.
        readyPipe = fds[0];
        std::string number;
        char c = 0;
        while (read(readyPipe, &c, 1) == 1 && c != '\n') number += c;
        if (!number.empty()) name = ":" + number;
    }
    ~Display() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        if (readyPipe >= 0) close(readyPipe);
    }
    std::string Env() const { return "DISPLAY=" + name; }
};

// Brightest channel (0..1) of the top-left width x height of the screen.
inline double Brightest(const Display& display, int width, int height, const std::string& png) {
    const std::string grab = "import -display " + display.name + " -window root -crop " + std::to_string(width) +
                             "x" + std::to_string(height) + "+0+0 " + png + " 2>/dev/null && convert " + png +
                             " -format '%[fx:maxima]' info:";
    const std::string value = Output(grab);
    return value.empty() ? -1.0 : std::atof(value.c_str());
}

}  // namespace host_run
