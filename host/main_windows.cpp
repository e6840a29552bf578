// intro.exe [width height [fullscreen [vsync]]] - the Windows entry point.
#include <cstdio>
#include <cstdlib>

#include "host/intro.h"
#include "host/platform_api.h"

namespace {

// A GUI program starts without a console. Started from one, with its error
// output not redirected, it writes its messages for the user to that console.
void WriteMessagesToTheParentConsole() {
    const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE && GetFileType(errors) != FILE_TYPE_UNKNOWN) return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    WriteMessagesToTheParentConsole();
    // The command line as the C runtime parsed it. A failure code becomes the
    // process exit code whole: Windows keeps all 32 bits.
    return IntroMain(__argc, __argv);
}
