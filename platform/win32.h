// win32.h - the Windows user-interface and kernel calls the host makes, on Linux.
//
// Window, message box, cursor and keyboard run on SDL2; threads on std::thread;
// the process exit on _exit. Only the subset the host uses is declared, with the
// calling shapes of the Windows API so the host reads like a Windows program:
//
//     MessageBoxA(nullptr, "text", "caption", MB_OK);
//     HWND hwnd = CreateWindowExA(0, "edit", nullptr, WS_POPUP | WS_VISIBLE,
//                                 0, 0, 1280, 720, nullptr, nullptr, nullptr, nullptr);
//     ShowCursor(FALSE);
//     CreateThread(nullptr, 0, Routine, argument, 0, nullptr);
//     MSG msg;
//     while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
//     if (!IsWindow(hwnd) || GetAsyncKeyState(VK_ESCAPE)) ExitProcess(0);
//
// Behaviour of the stand-in:
// - The only window class is the predefined "edit" class; the window is
//   borderless at the given position and size and has no procedure of its own.
// - A message box with no display to show it on writes "caption: text" to stderr
//   and returns IDOK at once. On X11 its tabs are shown as spaces to the next
//   eighth column, and with no window manager it is centred on the screen
//   rather than on its owner.
// - The window's events are drained by PeekMessageA and by GetAsyncKeyState; a
//   close request from the window manager arrives as one WM_QUIT message.
//   While the Direct3D stand-in waits for the device, it drains them too, and
//   Escape or a close request then ends the process at once with status 0.
// - DispatchMessageA has nothing to deliver (the window has no procedure), and
//   IsWindow is true for every window CreateWindowExA returned.
// - QueryPerformanceCounter counts the monotonic clock in nanoseconds.
// - GetAsyncKeyState(VK_ESCAPE) is non-zero when Escape is down, or was pressed
//   since the last query.
// - A key pressed in the window arrives as a WM_KEYDOWN message whose wParam is
//   its virtual key (keys without one here are left out); GetKeyState tells
//   whether a key is down now (its high bit), except VK_SHIFT (either Shift
//   key): whether it was down when the key of the last message read was
//   pressed, as Windows keeps it in step with the messages read (down now
//   until a key message is read).
// - SetWindowTextA sets the window's title, and so does DefWindowProcA with
//   WM_SETTEXT (lParam: the text); DefWindowProcA does nothing with any other
//   message.
// - GetStdHandle(STD_ERROR_HANDLE) is the process's standard error (file
//   descriptor 2), which WriteFile writes whole; other handles are not kept.
// - wvsprintfA formats as vsnprintf does and, as on Windows, writes at most
//   1024 characters, the terminating zero included.
// - ExitProcess ends the process at once: no thread is joined, no device closed.
//   With INTRO_FPS set in the environment it first prints the frames presented
//   and their rate to stderr.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

using BOOL = int;
using UINT = unsigned int;
using DWORD = uint32_t;
using SIZE_T = size_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using HANDLE = void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HMENU = void*;
using LRESULT = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;

// The calling convention of Windows' own routines; the default one here.
#define WINAPI

struct WindowObject;            // opaque: the stand-in's window
using HWND = WindowObject*;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// The standard handle GetStdHandle gives.
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;

// Message box type and result.
constexpr UINT MB_OK = 0;
constexpr int IDOK = 1;

// Virtual keys. Digits and letters are their upper-case ASCII codes ('1', 'F').
constexpr int VK_SHIFT = 0x10;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;

// Messages.
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT PM_REMOVE = 1;

struct MSG {
    HWND hwnd;
    UINT message;
    uintptr_t wParam;
    intptr_t lParam;
    DWORD time;
};

union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        int32_t HighPart;
    } u;
    int64_t QuadPart;
};

using LPTHREAD_START_ROUTINE = DWORD(WINAPI*)(LPVOID parameter);

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID creationData);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
int ShowCursor(BOOL show);
BOOL HideCaret(HWND window);
int16_t GetAsyncKeyState(int virtualKey);
int16_t GetKeyState(int virtualKey);
BOOL SetWindowTextA(HWND window, LPCSTR text);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
LRESULT DispatchMessageA(const MSG* msg);
BOOL IsWindow(HWND window);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
HANDLE CreateThread(void* securityAttributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD creationFlags, DWORD* threadId);
[[noreturn]] void ExitProcess(UINT exitCode);
HANDLE GetStdHandle(DWORD standardHandle);
BOOL WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list arguments);
