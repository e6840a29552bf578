// intro.exe's own entry point, in place of the C runtime's start-up: the
// program links no C or C++ runtime (see host/intro_windows.cmake), so nothing
// else runs before it. Windows calls it with the process's command line
// already in place; it runs the static initialisers and ends the process with
// IntroMain's result.
#include "host/platform_api.h"
#include "host/windows_start.h"

// The linker's list of static initialisers (the .ctors sections): one word of
// -1, the routines, a null word. They run last to first, as the C runtime runs them.
extern "C" void (*__CTOR_LIST__[])();

namespace {

void RunStaticInitialisers() {
    size_t count = 0;
    while (__CTOR_LIST__[count + 1] != nullptr) ++count;
    for (size_t i = count; i > 0; --i) __CTOR_LIST__[i]();
}

}  // namespace

extern "C" [[noreturn]] void IntroEntry() {
    RunStaticInitialisers();
    ExitProcess(static_cast<UINT>(StartIntroOnWindows()));
}
