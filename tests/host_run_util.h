// host_run_util.h - runs the real `intro` on a private Xvfb display, for the
// end-to-end host tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_files.h"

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

// The exit status of `pid` once it ends within `seconds`, 256 + the signal if
// a signal ended it; -1 if it is still running.
inline int WaitExit(pid_t pid, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 256 + WTERMSIG(status);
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

// An Xvfb server of its own with a 1024 x 768 screen (24 bits unless asked
// otherwise); ends with the object. The display number is picked from a
// private range, skipping any number whose socket or lock file exists, since
// servers of other runs may have lost one of the two.
struct Display {
    pid_t server = -1;
    int readyPipe = -1;
    std::string name;

    explicit Display(int depth = 24) {
        const std::string screen = "1024x768x" + std::to_string(depth);
        for (int attempt = 0; attempt < 20 && name.empty(); ++attempt) {
            const int number = 200 + static_cast<int>((getpid() * 7 + attempt * 13) % 700);
            const std::string id = std::to_string(number);
            if (access(("/tmp/.X11-unix/X" + id).c_str(), F_OK) == 0 || access(("/tmp/.X" + id + "-lock").c_str(), F_OK) == 0)
                continue;
            int fds[2];
            if (pipe(fds) != 0) return;
            server = fork();
            if (server == 0) {
                close(fds[0]);
                prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the test, however the test ends
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 1);
                dup2(null, 2);
                const std::string fd = std::to_string(fds[1]);
                execlp("Xvfb", "Xvfb", (":" + id).c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                       "-nolisten", "tcp", static_cast<char*>(nullptr));
                _exit(127);
            }
            close(fds[1]);
            // The server writes its number, then a line feed, once it is ready;
            // the pipe stays open so that no write of it fails.
            std::string written;
            char c = 0;
            while (read(fds[0], &c, 1) == 1 && c != '\n') written += c;
            if (written == id) {
                readyPipe = fds[0];
                name = ":" + id;
            } else {  // it could not take the number: try another
                close(fds[0]);
                kill(server, SIGTERM);
                waitpid(server, nullptr, 0);
                server = -1;
            }
        }
    }
    ~Display() {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
        if (readyPipe >= 0) close(readyPipe);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    std::string Env() const { return "DISPLAY=" + name; }
};

// A test fixture with an Xvfb server of its own as DISPLAY: 1024 x 768, no
// window manager.
class OnPrivateDisplay : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(x.name.empty()) << "Xvfb did not start";
        setenv("DISPLAY", x.name.c_str(), 1);
    }
    Display x;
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
