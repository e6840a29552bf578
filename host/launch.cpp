// Launch settings from the command line, the window and the cursor.
#include <climits>

#include "host/intro_state.h"
#include "host/message_line.h"

namespace {

const char UsageCaption[] = "Vostrel does NOT approve!";
const char UsageText[] =
    "Not enough Arguments given !\nStarting in Default Resolution of 1280*720 windowed.\n\n"
    "Try running Quorvex.exe !\n\nOr provide Arguments:\n>intro.exe X Y [Z] [W]\nX = X-Resolution\n"
    "Y = Y-Resolution\nZ = Fullscreen\t0=Off\t1=On\nW = Vertical Sync\t0=Off\t1=On\n"
    "You may omit Z+W or just W\nYou need to provide Z in order to set W\n\nExample:\n"
    " >intro.exe 1920 1080 1 0";

// Sizes the back buffer can take: at least one tile of a thread group, at most
// the largest 2D texture the device supports.
bool SizeFits(int32_t size) { return size >= SCENE_TILE_SIZE && size <= D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION; }

}  // namespace

int32_t ReadWholeNumber(const char* text) {
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;  // saturate, keep reading
    }
    if (negative) return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

int StartLaunchSettingsAndWindow(int argc, char** argv) {
    LaunchSettings& settings = intro.settings;
    settings = LaunchSettings{};

    if (argc < 3) {
        MessageBoxA(nullptr, UsageText, UsageCaption, MB_OK);
    } else {
        settings.width = ReadWholeNumber(argv[1]);
        settings.height = ReadWholeNumber(argv[2]);
    }
    if (!SizeFits(settings.width) || !SizeFits(settings.height)) {
        PrintMessageLine("%s: a size of %d x %d pixels cannot be shown: width and height must be "
                         "whole numbers from %d to %d\n",
                         intro.programName, settings.width, settings.height, SCENE_TILE_SIZE,
                         D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION);
        return 2;
    }

    intro.hwnd = CreateWindowExA(0, "edit", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, settings.width,
                                 settings.height, nullptr, nullptr, nullptr, nullptr);
    // The edit control shows its caret once it has the focus, which it has
    // from its creation on: hidden, it never blinks over the picture.
    HideCaret(intro.hwnd);
    intro.swapChainDesc.BufferDesc.Width = static_cast<UINT>(settings.width);
    intro.swapChainDesc.BufferDesc.Height = static_cast<UINT>(settings.height);
    ShowCursor(FALSE);

    if (argc >= 4) settings.fullscreen = ReadWholeNumber(argv[3]);
    if (argc >= 5) settings.verticalSync = ReadWholeNumber(argv[4]);
    return 0;
}
