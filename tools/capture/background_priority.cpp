#include "tools/capture/background_priority.h"

#include <thread>

#ifdef __linux__
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Low enough that the renderer's threads get nearly every cycle they ask for
// (Linux weighs nice 19 at 15 against 1024 for nice 0), yet a share all the
// same: idle-only scheduling would starve the encoder on a machine that other
// work keeps busy, and the capture with it.
constexpr int BACKGROUND_NICE_STEPS = 19;
constexpr int MAX_NICE = 19;

void LowerThisThreadsPriority() {
#ifdef __linux__
    // On Linux a nice value belongs to a thread: PRIO_PROCESS with a thread id.
    // Lowered from where the process stands, so `nice capture ...` keeps the gap.
    const id_t thread = static_cast<id_t>(syscall(SYS_gettid));
    const int lowered = getpriority(PRIO_PROCESS, thread) + BACKGROUND_NICE_STEPS;
    setpriority(PRIO_PROCESS, thread, lowered < MAX_NICE ? lowered : MAX_NICE);
#endif
}

}  // namespace

void RunAtLowerPriority(const std::function<void()>& work) {
    std::thread([&work] {
        LowerThisThreadsPriority();
        work();
    }).join();
}
