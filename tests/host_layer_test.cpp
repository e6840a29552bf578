// The real stand-in layer where it needs no display and no sound card: the
// message box and device failure without a display, and the wave-out device
// without a sound card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/d3d11.h"
#include "platform/mmsystem.h"
#include "platform/win32.h"

namespace {

// Each test runs in its own process under CTest; these keep SDL away from any
// real display or sound card.
void NoDisplay() {
    // Both variables have to go, since either could lead to a real screen. Naming x11 also stops
    // SDL from falling back to a video driver that works without a display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

TEST(Win32Layer, WithoutADisplayTheBoxGoesToStderrAndTheDeviceFailsWithItsCode) {
    NoDisplay();
    testing::internal::CaptureStderr();
    // Nobody can press a button here, yet the call must return IDOK at once, as if the box had
    // been dismissed.
    EXPECT_EQ(MessageBoxA(nullptr, "line one\nline two", "Caption", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: line one\nline two\n");

    const HWND window = CreateWindowExA(0, "edit", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 320, 192, nullptr,
                                        nullptr, nullptr, nullptr);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);

    // The null window is passed on; the rest of the description matches one that works on a real
    // display.
    DXGI_SWAP_CHAIN_DESC desc = {{320, 192, {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                                  DXGI_MODE_SCALING_UNSPECIFIED},
                                 {1, 0},
                                 DXGI_USAGE_UNORDERED_ACCESS, 1, window, TRUE, DXGI_SWAP_EFFECT_DISCARD, 0};
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    testing::internal::CaptureStderr();
    const HRESULT hr = D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr,
                                                     D3D11_CREATE_DEVICE_DEBUG, nullptr, 0, D3D11_SDK_VERSION,
                                                     &desc, &swapChain, &device, nullptr, &context);
    const std::string line = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_NE(line.find("0x80070057"), std::string::npos) << line;
    // The line must give the reason the window is missing, not just the error code of
    // E_INVALIDARG.
    EXPECT_NE(line.find("no output window: no display"), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(device, nullptr);
}

TEST(WaveOutLayer, WithoutASoundCardOpenFailsAsOnWindowsAndSaysNothing) {
    // SDL knows no driver of this name, so audio fails to start even on a machine with a sound
    // card.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    // The derived fields must agree: 2 channels x 4 bytes = 8 bytes per frame, and 44100 x 8 =
    // 352800 bytes per second.
    WAVEFORMATEX format = {WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 352800, 8, 32, 0};
    WAVEFORMATEX wrong = format;
    wrong.nSamplesPerSec = 48000;
    HWAVEOUT device = nullptr;
    // The bad format is reported although no audio driver exists, so the format has to be checked
    // before the sound device is opened.
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &wrong, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    EXPECT_EQ(device, nullptr);

    // Twice: a failed open leaves nothing half open behind it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        testing::internal::CaptureStderr();
        EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_BADDEVICEID);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the caller tells the user, once";
        EXPECT_EQ(device, nullptr);
    }
    MMTIME time = {TIME_SAMPLES, {12345}};
    // device is still null after the failed opens, and every call that takes a handle must refuse
    // it.
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_INVALHANDLE);
    // The header only needs 8 readable bytes, one frame of the format above, so it borrows those
    // of time.
    WAVEHDR header = {reinterpret_cast<char*>(&time), 8, 0, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_INVALHANDLE);
}

}  // namespace
