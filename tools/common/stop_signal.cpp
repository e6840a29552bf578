#include "tools/common/stop_signal.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "base/exit_status.h"

namespace {

// Room for every output a tool opens at once: render-song with -o, --envelopes,
// --export-song and eight stems has eleven.
constexpr int MAX_ABANDONED = 16;
constexpr size_t MAX_PATH_BYTES = 4096;

// Everything the handler touches: plain memory and lock-free atomics only. A
// path is read only while its slot is marked used.
struct StopState {
    std::atomic<int> signal{0};
    std::atomic<bool> endAtFirst{false};
    std::atomic<bool> used[MAX_ABANDONED] = {};
    char abandoned[MAX_ABANDONED][MAX_PATH_BYTES];
};
StopState state;

void RemoveFile(const char* path) {
#ifdef _WIN32
    _unlink(path);
#else
    unlink(path);
#endif
}

void RemoveAbandoned() {
    for (int i = 0; i < MAX_ABANDONED; ++i) {
        if (state.used[i].load()) RemoveFile(state.abandoned[i]);
    }
}

// A closed pipe or a crash: the unfinished files go, then the signal does what it would have.
void RemoveAndRaise(int signal) {
    RemoveAbandoned();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

#ifndef _WIN32
// The crash handler's own stack, for a crash that is the main thread's stack running out.
alignas(16) char crashStack[1 << 16];
#endif

void InstallCrashHandlers() {
#ifdef _WIN32
    for (int signal : {SIGSEGV, SIGILL, SIGFPE, SIGABRT}) std::signal(signal, RemoveAndRaise);
#else
    stack_t alternate{};
    alternate.ss_sp = crashStack;
    alternate.ss_size = sizeof crashStack;
    sigaltstack(&alternate, nullptr);
    struct sigaction crash {};
    crash.sa_handler = RemoveAndRaise;
    crash.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &crash, nullptr);
#endif
}

void OnStopSignal(int signal) {
    int none = 0;
    if (state.signal.compare_exchange_strong(none, signal) && !state.endAtFirst.load()) {
        std::signal(signal, OnStopSignal);  // Windows resets a handler once it ran
        return;
    }
    RemoveAbandoned();
    std::_Exit(ExitStatusOfSignal(state.signal.load()));
}

}  // namespace

void InstallStopHandlers() {
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#ifdef SIGPIPE
    std::signal(SIGPIPE, RemoveAndRaise);
#endif
    InstallCrashHandlers();
}

void EndAtFirstSignal() { state.endAtFirst.store(true); }

bool FinishUnlessStopped(const std::function<void()>& task) {
    // Shared with the thread, which may outlive this call.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([task, done] {
        task();
        done->store(true);
    });
    while (!done->load()) {
        if (StopSignal() != 0) {
            worker.detach();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    worker.join();
    return true;
}

int StopSignal() { return state.signal.load(); }

void AbandonOnSecondSignal(const char* path) {
    const size_t length = std::strlen(path);
    for (int i = 0; i < MAX_ABANDONED && length < MAX_PATH_BYTES; ++i) {
        if (state.used[i].load()) continue;
        std::memcpy(state.abandoned[i], path, length + 1);
        state.used[i].store(true);  // published only once the path is whole
        return;
    }
}

void KeepOnSecondSignal(const char* path) {
    for (int i = 0; i < MAX_ABANDONED; ++i) {
        if (state.used[i].load() && std::strcmp(state.abandoned[i], path) == 0)
            state.used[i].store(false);
    }
}

int FailedOrStopped() {
    return StopSignal() != 0 ? ExitStatusOfSignal(StopSignal()) : EXIT_FAILED;
}

std::string StoppedBy() {
    switch (StopSignal()) {
        case SIGINT: return "stopped by SIGINT";
        case SIGTERM: return "stopped by SIGTERM";
        default: return "stopped by a signal";
    }
}

int ReportStopped(const char* tool, const std::string& when) {
    return ReportFailure(tool, ExitStatusOfSignal(StopSignal()),
                         StoppedBy() + when + "; no file written");
}

