// The window stand-in on a private X server without a window manager: message
// boxes as the user sees them. The boxes are found, read and closed through
// Xlib from a second thread while MessageBoxA waits on the first.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "platform/win32_sdl.h"
#include "tests/host_run_util.h"
#include "tests/x_window_util.h"

namespace {

// What a box looked like on the screen.
struct SeenBox {
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0;  // on the root window
    std::vector<unsigned long> pixels;         // row by row
};

// Waits for the box captioned `caption`, reads it, and closes it as the
// window manager would.
SeenBox ReadAndCloseBox(Display* display, const std::string& caption) {
    SeenBox seen;
    const ::Window box = x_window::WaitForNamed(display, 10, caption);
    if (!box) return seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // drawn
    XWindowAttributes a;
    XGetWindowAttributes(display, box, &a);
    ::Window child;
    XTranslateCoordinates(display, box, DefaultRootWindow(display), 0, 0, &seen.x, &seen.y, &child);
    seen.width = a.width;
    seen.height = a.height;
    if (XImage* image = XGetImage(display, box, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
        for (int row = 0; row < a.height; ++row)
            for (int col = 0; col < a.width; ++col) seen.pixels.push_back(XGetPixel(image, col, row));
        XDestroyImage(image);
    }
    seen.found = true;
    x_window::RequestClose(display, box);
    return seen;
}

// A box that runs off the screen cannot be read whole; that is seen in its
// place, so an X error is no reason to end the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

SeenBox ShowBox(const host_run::Display& x, HWND owner, const char* text, const char* caption) {
    XSetErrorHandler(IgnoreXError);
    // SDL shows the box from a forked process. The reader's connection is
    // opened before, here: a fork while another thread holds Xlib's global
    // lock in XOpenDisplay would leave the box's process stuck on it.
    Display* display = XOpenDisplay(x.name.c_str());
    EXPECT_NE(display, nullptr);
    if (display == nullptr) return {};
    SeenBox seen;
    std::thread reader([&] { seen = ReadAndCloseBox(display, caption); });
    EXPECT_EQ(MessageBoxA(owner, text, caption, MB_OK), IDOK);
    reader.join();
    XCloseDisplay(display);
    return seen;
}

class WindowStandIn : public host_run::OnPrivateDisplay {};

TEST_F(WindowStandIn, TheErrorBoxOfASmallWindowAtTheCornerStaysOnTheScreen) {
    const HWND window = CreateWindowExA(0, "edit", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 32, 16, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_NE(window, nullptr) << WindowCreationFailure();
    const SeenBox box = ShowBox(x, window, "error: a compile error whose line is longer than the window", "Error");
    ASSERT_TRUE(box.found);
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, 1024);
    EXPECT_LE(box.y + box.height, 768);
}

TEST_F(WindowStandIn, TabsInABoxShowAsSpacing) {
    // The box for the tabbed text must look exactly like the one for the same
    // text with the tabs written out as spaces to the next eighth column.
    const SeenBox tabbed = ShowBox(x, nullptr, "Z = Fullscreen\t0=Off\t1=On\nW\t1", "tabs");
    const SeenBox spaced = ShowBox(x, nullptr, "Z = Fullscreen  0=Off   1=On\nW       1", "tabs");
    ASSERT_TRUE(tabbed.found && spaced.found);
    EXPECT_EQ(tabbed.width, spaced.width);
    EXPECT_EQ(tabbed.height, spaced.height);
    EXPECT_TRUE(tabbed.pixels == spaced.pixels) << "the boxes differ";
}

// Keys pressed while the program is busy are read later, when Shift may be up
// again: a key message tells the Shift state of its own press.
TEST_F(WindowStandIn, AKeyReadLateCarriesTheShiftStateOfItsPress) {
    const HWND window = CreateWindowExA(0, "edit", "keys", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr,
                                        nullptr, nullptr);
    ASSERT_NE(window, nullptr) << WindowCreationFailure();
    ::Display* display = XOpenDisplay(x.name.c_str());
    ASSERT_NE(display, nullptr);
    const ::Window shown = x_window::WaitForNamed(display, 10, "keys");
    XCloseDisplay(display);
    ASSERT_NE(shown, 0u);
    // Shift+Right, then Right alone, both let go before either is read.
    host_run::Output("xdotool key --window " + std::to_string(shown) + " shift+Right Right");

    struct Read {
        uintptr_t key;
        bool shift;
    };
    std::vector<Read> read;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read.size() < 2 && std::chrono::steady_clock::now() < end) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_KEYDOWN)
            read.push_back({msg.wParam, GetKeyState(VK_SHIFT) < 0});
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].key, static_cast<uintptr_t>(VK_RIGHT));
    EXPECT_TRUE(read[0].shift) << "Shift+Right read as Right";
    EXPECT_EQ(read[1].key, static_cast<uintptr_t>(VK_RIGHT));
    EXPECT_FALSE(read[1].shift) << "Right read as Shift+Right";
}

}  // namespace
