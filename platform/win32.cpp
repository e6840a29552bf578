// The window, message box, cursor, keyboard, thread and process-exit stand-ins.
#include "platform/win32.h"

#include <SDL.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/frame_stats.h"
#include "platform/win32_sdl.h"

namespace {

bool videoTried = false;
bool videoReady = false;
std::string windowFailure;
int cursorCount = 0;       // ShowCursor's display counter: shown while >= 0
bool escapePressed = false;  // pressed since the last GetAsyncKeyState
bool quitRequested = false;  // a close request not yet handed out as WM_QUIT

std::string noDisplay;  // why there is no display, once StartVideo has failed

bool StartVideo() {
    if (videoTried) return videoReady;
    videoTried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        noDisplay = SDL_GetError();
        return false;
    }
    // SDL falls back to drivers that show nothing; for a window that is no display.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        noDisplay = "no X11 or Wayland display found (DISPLAY is not set or not reachable)";
        return false;
    }
    videoReady = true;
    return true;
}

void DrainEvents() {
    if (!videoReady) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) quitRequested = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) quitRequested = true;
        if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) escapePressed = true;
    }
}

}  // namespace

SDL_Window* SdlWindowOf(HWND window) { return reinterpret_cast<SDL_Window*>(window); }

const char* WindowCreationFailure() { return windowFailure.c_str(); }

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID) {
    windowFailure.clear();
    if (className == nullptr || strcasecmp(className, "edit") != 0) {
        windowFailure = "unknown window class";
        return nullptr;
    }
    if (!StartVideo()) {
        windowFailure = "no display: " + noDisplay;
        return nullptr;
    }
    Uint32 flags = SDL_WINDOW_VULKAN;
    if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    flags |= (style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    SDL_Window* window = SDL_CreateWindow(windowName ? windowName : "", x, y, width, height, flags);
    if (window == nullptr) {
        windowFailure = std::string("window creation failed: ") + SDL_GetError();
        return nullptr;
    }
    if (style & WS_VISIBLE) SDL_RaiseWindow(window);
    return reinterpret_cast<HWND>(window);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "Error";
    if (!StartVideo() || SDL_ShowSimpleMessageBox(0, caption, text, SdlWindowOf(owner)) != 0) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
    }
    return IDOK;
}

int ShowCursor(BOOL show) {
    cursorCount += show ? 1 : -1;
    if (StartVideo()) SDL_ShowCursor(cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCount;
}

int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey != VK_ESCAPE || !videoReady) return 0;
    DrainEvents();
    const bool down = SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_ESCAPE] != 0;
    const bool pressed = escapePressed;
    escapePressed = false;
    return static_cast<int16_t>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    DrainEvents();
    if (!quitRequested) return FALSE;
    if (removeFlags & PM_REMOVE) quitRequested = false;
    *msg = MSG{nullptr, WM_QUIT, 0, 0, static_cast<DWORD>(SDL_GetTicks())};
    return TRUE;
}

LRESULT DispatchMessageA(const MSG*) { return 0; }

BOOL IsWindow(HWND window) { return window != nullptr; }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    count->QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    frequency->QuadPart = 1000000000;
    return TRUE;
}

HANDLE CreateThread(void*, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD, DWORD* threadId) {
    static int threadsStarted = 0;
    try {
        std::thread(start, parameter).detach();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "intro: could not start a thread: %s\n", failure.what());
        return nullptr;
    }
    ++threadsStarted;
    if (threadId != nullptr) *threadId = static_cast<DWORD>(threadsStarted);
    return &threadsStarted;  // a non-null handle; nothing waits on it
}

void ExitProcess(UINT exitCode) {
    PrintFrameStatsWhenAsked();
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode));
}
