#include "platform/stand_in.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

StandInDesc standIn = {};

// A stop request ends the process where it stands: no frame or box is
// finished first, and no thread is waited for.
void EndOnSignal(int signal) { _exit(128 + signal); }

// SDL shows an X11 message box from a forked process; when the program ends,
// so does that process, and the box with it.
void EndWithTheProgram() { prctl(PR_SET_PDEATHSIG, SIGTERM); }

}  // namespace

void StartStandIn(const StandInDesc& desc) {
    standIn = desc;
    // SDL would turn the signals into a quit event read between frames.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction action = {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    pthread_atfork(nullptr, nullptr, EndWithTheProgram);
}

const StandInDesc& StandIn() { return standIn; }
