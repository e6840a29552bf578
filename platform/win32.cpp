// The window, message box, cursor, keyboard, thread and process-exit stand-ins.
#include "platform/win32.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_vulkan.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <strings.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/frame_stats.h"
#include "platform/win32_sdl.h"

namespace {

// Key presses waiting to be read; more are dropped, as a full queue drops input.
constexpr int KEY_MESSAGES_KEPT = 64;

// All of the window stand-in's state: one display, at most one window.
struct WindowStandIn {
    bool videoTried = false;
    bool videoReady = false;
    std::string noDisplay;        // why there is no display, once video has failed
    std::string windowFailure;    // why the last window was not created
    std::string vulkanFailure;    // why the last window cannot take Vulkan
    int cursorCount = 0;          // ShowCursor's display counter: shown while >= 0
    bool escapePressed = false;   // pressed since the last GetAsyncKeyState
    bool quitRequested = false;   // a close request not yet handed out as WM_QUIT
    MSG keys[KEY_MESSAGES_KEPT] = {};  // WM_KEYDOWN messages not yet handed out, oldest first
    bool shiftWithKey[KEY_MESSAGES_KEPT] = {};  // Shift was down when that key was pressed
    int keyCount = 0;
    bool keyMessageRead = false;    // a key message has been handed out,
    bool shiftWithKeyRead = false;  // and Shift was down when the last one was pressed
    bool coversScreen = false;    // full screen by hand (no window manager)
    SDL_Rect windowedRect = {0, 0, 0, 0};  // the window's place before that
    int threadsStarted = 0;
};

WindowStandIn windows;

bool StartVideo() {
    if (windows.videoTried) return windows.videoReady;
    windows.videoTried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        windows.noDisplay = SDL_GetError();
        return false;
    }
    // SDL falls back to drivers that show nothing; for a window that is no display.
    const std::string driver = SDL_GetCurrentVideoDriver();
    if (driver == "offscreen" || driver == "dummy") {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        windows.noDisplay = "no X11 or Wayland display found (DISPLAY is not set or not reachable)";
        return false;
    }
    windows.videoReady = true;
    return true;
}

// The virtual key of an SDL key, 0 for keys the layer does not name.
int VirtualKeyOf(SDL_Keycode key) {
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    switch (key) {
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_HOME: return VK_HOME;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        default: return 0;
    }
}

void QueueKey(int virtualKey, bool shift) {
    if (virtualKey == 0 || windows.keyCount == KEY_MESSAGES_KEPT) return;
    windows.shiftWithKey[windows.keyCount] = shift;
    windows.keys[windows.keyCount++] =
        MSG{nullptr, WM_KEYDOWN, static_cast<uintptr_t>(virtualKey), 0, static_cast<DWORD>(SDL_GetTicks())};
}

void DrainEvents() {
    if (!windows.videoReady) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT) windows.quitRequested = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)
            windows.quitRequested = true;
        if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE)
            windows.escapePressed = true;
        if (event.type == SDL_KEYDOWN)
            QueueKey(VirtualKeyOf(event.key.keysym.sym), (event.key.keysym.mod & KMOD_SHIFT) != 0);
    }
}

// True on an X server that runs no window manager (a bare Xvfb, for one): there
// nobody acts on SDL's full-screen request or places a dialog box.
bool X11WithoutWindowManager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                       &remaining, &data);
    const bool managed = data != nullptr && count == 1;
    if (data) XFree(data);
    return !managed;
}

// Message box text as the X11 box can show it: tabs become spaces up to the
// next multiple of eight columns.
std::string ExpandTabs(const std::string& text) {
    std::string shown;
    size_t column = 0;
    for (char c : text) {
        if (c == '\t') {
            do shown += ' ';
            while (++column % 8 != 0);
        } else {
            shown += c;
            column = c == '\n' ? 0 : column + 1;
        }
    }
    return shown;
}

}  // namespace

SDL_Window* SdlWindowOf(HWND window) { return reinterpret_cast<SDL_Window*>(window); }

const char* WindowCreationFailure() { return windows.windowFailure.c_str(); }

const char* WindowVulkanFailure() { return windows.vulkanFailure.c_str(); }

bool SetWindowFullscreen(HWND handle, bool fullscreen, std::string& error) {
    SDL_Window* window = SdlWindowOf(handle);
    if (window == nullptr) return error = "no window", false;
    if (!X11WithoutWindowManager(window)) {
        if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
            return error = SDL_GetError(), false;
        return true;
    }
    // Without a window manager the window is moved and sized by hand.
    if (fullscreen == windows.coversScreen) return true;
    if (fullscreen) {
        SDL_Rect screen;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0)
            return error = SDL_GetError(), false;
        SDL_GetWindowPosition(window, &windows.windowedRect.x, &windows.windowedRect.y);
        SDL_GetWindowSize(window, &windows.windowedRect.w, &windows.windowedRect.h);
        SDL_SetWindowPosition(window, screen.x, screen.y);
        SDL_SetWindowSize(window, screen.w, screen.h);
    } else {
        SDL_SetWindowPosition(window, windows.windowedRect.x, windows.windowedRect.y);
        SDL_SetWindowSize(window, windows.windowedRect.w, windows.windowedRect.h);
    }
    windows.coversScreen = fullscreen;
    return true;
}

void EndRunOnEscapeOrClose() {
    DrainEvents();
    if (windows.escapePressed || windows.quitRequested) ExitProcess(0);
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID) {
    windows.windowFailure.clear();
    windows.vulkanFailure.clear();
    if (className == nullptr || strcasecmp(className, "edit") != 0) {
        windows.windowFailure = "unknown window class";
        return nullptr;
    }
    if (!StartVideo()) {
        windows.windowFailure = "no display: " + windows.noDisplay;
        return nullptr;
    }
    // The window is drawn into with Vulkan. Where Vulkan cannot be loaded it is
    // still made, and device creation says why nothing can be drawn.
    Uint32 flags = SDL_WINDOW_VULKAN;
    if (SDL_Vulkan_LoadLibrary(nullptr) != 0) {
        windows.vulkanFailure = SDL_GetError();
        flags = 0;
    }
    if (style & WS_POPUP) flags |= SDL_WINDOW_BORDERLESS;
    flags |= (style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    SDL_Window* window = SDL_CreateWindow(windowName ? windowName : "", x, y, width, height, flags);
    if (flags & SDL_WINDOW_VULKAN) SDL_Vulkan_UnloadLibrary();  // the window holds its own reference
    if (window == nullptr) {
        windows.windowFailure = std::string("window creation failed: ") + SDL_GetError();
        return nullptr;
    }
    if (style & WS_VISIBLE) SDL_RaiseWindow(window);
    return reinterpret_cast<HWND>(window);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT) {
    if (text == nullptr) text = "";
    if (caption == nullptr) caption = "Error";
    if (!StartVideo()) {
        std::fprintf(stderr, "%s: %s\n", caption, text);
        return IDOK;
    }
    // SDL centres a box on its owner; with no window manager to move it, a box
    // owned by a small window at 0,0 would hang off the screen, so it is
    // centred on the screen instead.
    SDL_Window* parent = SdlWindowOf(owner);
    if (X11WithoutWindowManager(parent)) parent = nullptr;
    // The X11 box draws no tabs.
    const std::string shown = ExpandTabs(text);
    if (SDL_ShowSimpleMessageBox(0, caption, shown.c_str(), parent) != 0)
        std::fprintf(stderr, "%s: %s\n", caption, text);
    return IDOK;
}

int ShowCursor(BOOL show) {
    windows.cursorCount += show ? 1 : -1;
    if (StartVideo()) SDL_ShowCursor(windows.cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return windows.cursorCount;
}

// The window shows no text and so no caret: there is none to hide.
BOOL HideCaret(HWND) { return TRUE; }

int16_t GetAsyncKeyState(int virtualKey) {
    if (virtualKey != VK_ESCAPE || !windows.videoReady) return 0;
    DrainEvents();
    const bool down = SDL_GetKeyboardState(nullptr)[SDL_SCANCODE_ESCAPE] != 0;
    const bool pressed = windows.escapePressed;
    windows.escapePressed = false;
    return static_cast<int16_t>((down ? 0x8000 : 0) | (pressed ? 1 : 0));
}

int16_t GetKeyState(int virtualKey) {
    if (!windows.videoReady) return 0;
    bool down = false;
    if (virtualKey == VK_SHIFT) {
        // As on Windows, in step with the key messages read: Shift+Right read
        // after Shift was let go is still Shift+Right.
        down = windows.keyMessageRead ? windows.shiftWithKeyRead : (SDL_GetModState() & KMOD_SHIFT) != 0;
    } else {
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        for (int scancode = 0; scancode < count && !down; ++scancode) {
            const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
            down = state[scancode] && VirtualKeyOf(key) == virtualKey;
        }
    }
    return static_cast<int16_t>(down ? 0x8000 : 0);
}

BOOL SetWindowTextA(HWND window, LPCSTR text) {
    SDL_Window* sdlWindow = SdlWindowOf(window);
    if (sdlWindow == nullptr) return FALSE;
    SDL_SetWindowTitle(sdlWindow, text != nullptr ? text : "");
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM lParam) {
    if (message != WM_SETTEXT) return 0;
    return SetWindowTextA(window, reinterpret_cast<LPCSTR>(lParam));
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT removeFlags) {
    DrainEvents();
    if (windows.keyCount > 0) {
        *msg = windows.keys[0];
        if (removeFlags & PM_REMOVE) {
            windows.keyMessageRead = true;
            windows.shiftWithKeyRead = windows.shiftWithKey[0];
            --windows.keyCount;
            for (int i = 0; i < windows.keyCount; ++i) {
                windows.keys[i] = windows.keys[i + 1];
                windows.shiftWithKey[i] = windows.shiftWithKey[i + 1];
            }
        }
        return TRUE;
    }
    if (!windows.quitRequested) return FALSE;
    if (removeFlags & PM_REMOVE) windows.quitRequested = false;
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
    try {
        std::thread(start, parameter).detach();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "intro: could not start a thread: %s\n", failure.what());
        return nullptr;
    }
    ++windows.threadsStarted;
    if (threadId != nullptr) *threadId = static_cast<DWORD>(windows.threadsStarted);
    return &windows.threadsStarted;  // a non-null handle; nothing waits on it
}

void ExitProcess(UINT exitCode) {
    PrintFrameStatsWhenAsked();
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode));
}
