// host_recording_layer.h - a stand-in layer for host tests: every Windows,
// Direct3D 11, D3DX11 and wave-out call the host makes is recorded as one line
// of text, answered from a script, and ExitProcess throws ProcessExit instead of
// ending the process.
//
// Objects are named in the lines: the window "window", the back buffer
// "backbuffer", its view "view", the constant buffer "constants", compiled code
// "code:P1", compiler text "errors:P2", compute shaders "cs:P1"; "null" is none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_update.h"
#include "host/platform_api.h"
#include "synth/synth.h"

struct ProcessExit {
    unsigned code;
};

// Levels of instruments 4 and 5 in one EnvelopeRecord row.
struct EnvelopeRow {
    uint32_t row;
    float L4, L5;
};

struct LayerScript {
    HRESULT deviceResult = S_OK;     // what D3D11CreateDeviceAndSwapChain returns
    bool debugLayerMissing = false;  // ... except DXGI_ERROR_SDK_COMPONENT_MISSING when asked for the debug layer
    std::string failingEntry;        // the entry point whose compilation fails
    bool failureHasText = false;     // whether that failure comes with an error blob
    std::string failureText;         // the error blob's text
    std::vector<uint32_t> positions = {SONG_SAMPLES};  // one per frame; the last repeats
    int escapeOnFrame = -1;          // GetAsyncKeyState reports Escape on this frame (from 0)
    int quitOnFrame = -1;            // PeekMessageA hands out WM_QUIT on this frame
    int paintOnFrame = -1;           // a WM_PAINT is queued on this frame; it stays until dispatched
    int windowGoneOnFrame = -1;      // the window is destroyed on this frame (IsWindow is FALSE from then)
    bool noAudioDevice = false;      // waveOutOpen fails with MMSYSERR_BADDEVICEID
    int64_t counterFrequency = 1000;          // QueryPerformanceFrequency
    std::vector<int64_t> counter = {0};      // one per QueryPerformanceCounter call; the last repeats
    // Written into EnvelopeRecord when the render thread is started, which then
    // counts the whole song as rendered; nothing is rendered otherwise.
    std::vector<EnvelopeRow> envelopeRows;
};

struct LayerRecording {
    std::vector<std::string> calls;
    std::vector<std::string> boxTexts;       // the text of each message box, in order
    std::vector<FrameConstants> uploads;     // each UpdateSubresource's 32 bytes
    LPTHREAD_START_ROUTINE threadStart = nullptr;
    void* threadParameter = nullptr;
};

extern LayerScript script;
extern LayerRecording recording;

// Clears the recording and sets the script to `next`.
void ResetLayer(const LayerScript& next = LayerScript{});
