// The real stand-in layer where it needs no display and no sound card: the
// message box and device failure without a display, and the wave-out device
// with its silent sink.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/d3d11.h"
#include "platform/mmsystem.h"
#include "platform/stand_in.h"
#include "platform/win32.h"

namespace {

// Each test runs in its own process under CTest; these keep SDL away from any
// real display or sound card.
void NoDisplay() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
}

TEST(Win32Layer, WithoutADisplayTheBoxGoesToStderrAndTheDeviceFailsWithItsCode) {
    NoDisplay();
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(nullptr, "line one\nline two", "Caption", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption: line one\nline two\n");

    const HWND window = CreateWindowExA(0, "edit", nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 320, 192, nullptr,
                                        nullptr, nullptr, nullptr);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(GetAsyncKeyState(VK_ESCAPE), 0);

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
    EXPECT_NE(line.find("no output window: no display"), std::string::npos) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(device, nullptr);
}

TEST(WaveOutLayer, WithoutASoundCardTheClockPlaysOnlyWhatIsRendered) {
    // A stream of a minute, rendered as far as `rendered` says.
    constexpr uint32_t frames = 60 * 44100;
    static float stream[2 * frames];
    static std::atomic<uint32_t> rendered{0};
    StartStandIn({stream, &rendered});
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    HWAVEOUT device = nullptr;
    WAVEFORMATEX format = {WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 352800, 8, 32, 0};
    WAVEFORMATEX wrong = format;
    wrong.nSamplesPerSec = 48000;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &wrong, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
    EXPECT_EQ(device, nullptr);

    testing::internal::CaptureStderr();
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no audio device"), std::string::npos);
    ASSERT_NE(device, nullptr);

    MMTIME time = {TIME_SAMPLES, {12345}};
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.u.sample, 0u);  // nothing written yet
    EXPECT_EQ(waveOutGetPosition(nullptr, &time, sizeof time), MMSYSERR_INVALHANDLE);

    WAVEHDR header = {reinterpret_cast<char*>(stream), frames * 8, 0, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    rendered.store(1000);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);

    // 1000 frames last 23 ms: after 100 ms the clock has passed them, and the
    // position holds where rendering stands.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waveOutGetPosition(device, &time, sizeof time);
    EXPECT_EQ(time.u.sample, 1000u);

    // Rendering catches up: the position follows the clock again, never ahead of it.
    rendered.store(frames);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    waveOutGetPosition(device, &time, sizeof time);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(time.u.sample, 1000u + 44100u / 20);  // at least 50 of the last 100 ms played
    EXPECT_LE(time.u.sample, static_cast<uint32_t>(elapsed * 44100) + 1);
}

}  // namespace
