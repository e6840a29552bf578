// win32_sdl.h - what the other stand-ins need to know about the window stand-in.
#pragma once

#include <string>

#include "platform/win32.h"

struct SDL_Window;

// The SDL window behind a handle from CreateWindowExA (null for none).
SDL_Window* SdlWindowOf(HWND window);

// Why the last CreateWindowExA returned none ("" when it did not).
const char* WindowCreationFailure();

// Why the window cannot be drawn into with Vulkan ("" when it can): the window
// exists, but no Vulkan driver is installed.
const char* WindowVulkanFailure();

// Makes the window cover its whole screen, or puts it back where it was.
// Returns false with the reason when the switch failed.
bool SetWindowFullscreen(HWND window, bool fullscreen, std::string& error);

// Reads the window's events; Escape or a close request ends the process at once
// with status 0. For calls that wait a long time on the main thread.
void EndRunOnEscapeOrClose();
