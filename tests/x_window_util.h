// x_window_util.h - finding and closing windows on a test's X server, through
// Xlib, for tests that look at what a program shows.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <thread>

namespace x_window {

// A window's name as the user sees it. SDL may store it as compound text,
// which XFetchName does not read.
inline std::string NameOf(Display* display, ::Window window) {
    XTextProperty name = {};
    if (!XGetWMName(display, window, &name) || !name.value) return "";
    std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
    XFree(name.value);
    return text;
}

// The first viewable window below `parent` (depth first) for which `wanted`
// holds; 0 for none.
template <class Predicate>
::Window Find(Display* display, ::Window parent, const Predicate& wanted) {
    ::Window root, parentOut, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && wanted(children[i], a))
            found = children[i];
        if (!found) found = Find(display, children[i], wanted);
    }
    if (children) XFree(children);
    return found;
}

// Waits up to `seconds` for such a window.
template <class Predicate>
::Window WaitFor(Display* display, double seconds, const Predicate& wanted) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (::Window w = Find(display, DefaultRootWindow(display), wanted)) return w;
        if (std::chrono::steady_clock::now() > end) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

inline ::Window WaitForNamed(Display* display, double seconds, const std::string& name) {
    return WaitFor(display, seconds, [&](::Window w, const XWindowAttributes&) { return NameOf(display, w) == name; });
}

// Asks the window's owner to close it, as a window manager does.
inline void RequestClose(Display* display, ::Window window) {
    XEvent close = {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);
}

}  // namespace x_window
