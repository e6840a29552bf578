// win32_sdl.h - what the other stand-ins need to know about the window stand-in.
#pragma once

#include "platform/win32.h"

struct SDL_Window;

// The SDL window behind a handle from CreateWindowExA (null for none).
SDL_Window* SdlWindowOf(HWND window);

// Why the last CreateWindowExA returned none ("" when it did not).
const char* WindowCreationFailure();
