/*
 * Runs the start-up steps in order over one shared state: graphics needs the window handle and
 * size that the first step stores there.
 */
#include "host/intro.h"

#include "host/intro_state.h"

IntroState intro;

int IntroMain(int argc, char** argv) {
    intro = IntroState{};  // the initial values, also when start-up runs more than once (tests)

    if (const int result = StartLaunchSettingsAndWindow(argc, argv)) return result;
    if (const int result = StartGraphics()) return result;
    if (const int result = StartAudio()) return result;
    RunFrameLoop();
}

int ProcessExitStatus(int32_t result) {
    if (result == 0) return 0;
    // A result of 0x80004005 gives 5; 256 has low byte 0 and gives 1.
    const int lowByte = static_cast<int>(static_cast<uint32_t>(result) & 0xFFu);
    return lowByte != 0 ? lowByte : 1;
}
