// intro.exe [width height [fullscreen [vsync]]] - the Windows entry point of the
// programs built with the C runtime (the test programs built from the host).
#include "host/platform_api.h"
#include "host/windows_start.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return StartIntroOnWindows(); }
