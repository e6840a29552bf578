// intro_state.h - the host's state, shared by the steps of start-up and the
// frame loop. Everything lives for the whole process; the descriptors hold
// their fixed values from the start and only the fields that depend on the
// launch settings or the window are written at run time.
#pragma once

#include <cstdint>

#include "host/frame_update.h"
#include "host/platform_api.h"
#include "host/silent_clock.h"
#include "synth/synth.h"

struct LaunchSettings {
    int32_t width = 1280;
    int32_t height = 720;
    int32_t fullscreen = 0;    // exactly 1 means full screen
    int32_t verticalSync = 0;  // 1 presents on the vertical blank
};

struct IntroState {
    const char* programName = "intro";  // what the host's messages on stderr begin with
    LaunchSettings settings;
    HWND hwnd = nullptr;

    DXGI_SWAP_CHAIN_DESC swapChainDesc = {
        // Width and height are set at start-up.
        {1280, 720, {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
         DXGI_MODE_SCALING_UNSPECIFIED},
        {1, 0},
        DXGI_USAGE_UNORDERED_ACCESS,  // compute shaders write the back buffer; never a render target
        1,
        nullptr,  // OutputWindow, set before device creation
        FALSE,    // Windowed, set before device creation
        DXGI_SWAP_EFFECT_DISCARD,
        0};
    D3D11_BUFFER_DESC constantsDesc = {sizeof(FrameConstants), D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER,
                                       0, 0, 0};

    ID3D11Device* pd3dDevice = nullptr;
    ID3D11DeviceContext* pImmediateContext = nullptr;
    IDXGISwapChain* pSwapChain = nullptr;
    ID3D11Texture2D* pBackBuffer = nullptr;
    ID3D11UnorderedAccessView* pBackBufferView = nullptr;
    ID3D11Buffer* pConstants = nullptr;
    ID3D11ComputeShader* pCS[SCENE_COUNT] = {};

    WAVEFORMATEX waveFormat = {WAVE_FORMAT_IEEE_FLOAT, 2, SAMPLE_RATE, SAMPLE_RATE * 8, 8, 32, 0};
    WAVEHDR waveHeader = {reinterpret_cast<char*>(SoundBuffer), SONG_SAMPLES * 8, 0, 0, 0, 0, nullptr, 0};
    MMTIME time = {TIME_SAMPLES, {0}};
    HWAVEOUT hWaveOut = nullptr;
    SilentClock silentClock = {};  // in use where no wave-out device could be opened
    const SongData* song = nullptr;  // the song StartAudio plays, already checked; none: the built-in one

    FrameConstants constants = {};  // spare words stay zero
    FrameState frame = {};
};

extern IntroState intro;

// The steps of start-up, in the order IntroMain runs them. Each returns 0, or
// the result IntroMain returns.
int StartLaunchSettingsAndWindow(int argc, char** argv);
int StartGraphics();
int StartAudio();

// StartGraphics in its three steps, for a program that compiles scenes of its
// own between them: the device, the swap chain and the two bindings of slot 0;
// the three built-in scene shaders; x and y of the constants and full screen.
int StartGraphicsDevice();
int StartSceneShaders();
void FinishGraphics();
[[noreturn]] void RunFrameLoop();

// The render thread's start routine: RenderSong in the shape Windows gives a
// thread routine (its calling convention, a DWORD result).
DWORD WINAPI RenderSongThread(LPVOID soundBuffer);

// Frames of the song played so far: the wave-out device's position, or the
// silent clock's where there is no device.
uint32_t PlaybackPosition();

// Reads a whole number the way atoi does (white space, sign, digits, the rest
// ignored; no number gives 0), but saturates instead of overflowing.
int32_t ReadWholeNumber(const char* text);
