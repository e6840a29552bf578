// mmsystem.h - the wave-out calls the host makes, on SDL2 audio.
//
//     waveOutOpen(&hWaveOut, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
//     waveOutPrepareHeader(hWaveOut, &header, sizeof(WAVEHDR));
//     waveOutWrite(hWaveOut, &header, sizeof(WAVEHDR));
//     ...
//     waveOutGetPosition(hWaveOut, &time, sizeof(MMTIME));   // time.u.sample: frames played
//
// The stand-in plays 2-channel 32-bit float at 44100 Hz only. Blocks written
// are played one after the other from the moment of the first write. Frames
// of the stream that the program named in StartStandIn (platform/stand_in.h)
// are played only once its ready count covers them; until then the device
// plays silence and the position holds. Any other block is played whole. The
// position counts frames of the written blocks that have actually been played,
// across blocks.
//
// waveOutPause holds playback and the position until waveOutRestart;
// waveOutReset drops every block (marking each done) and sets the position back
// to 0, and keeps a paused device paused; a block written to a paused device
// waits for waveOutRestart. waveOutUnprepareHeader refuses a block still queued
// (WAVERR_STILLPLAYING).
//
// Where no audio device can be opened, waveOutOpen fails with
// MMSYSERR_BADDEVICEID and says nothing, as on a Windows machine without a
// sound card; the caller decides how to go on without sound.
#pragma once

#include <cstdint>

#include "platform/win32.h"

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;

constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;
constexpr DWORD CALLBACK_NULL = 0;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr UINT TIME_SAMPLES = 2;
constexpr DWORD WHDR_DONE = 1;
constexpr DWORD WHDR_PREPARED = 2;

struct WaveOutObject;  // opaque: the stand-in's device
using HWAVEOUT = WaveOutObject*;

struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};

struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    uintptr_t dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    uintptr_t reserved;
};

struct MMTIME {
    UINT wType;
    union {
        DWORD ms;
        DWORD sample;
        DWORD cb;
    } u;
};

MMRESULT waveOutOpen(HWAVEOUT* device, UINT deviceId, const WAVEFORMATEX* format, uintptr_t callback,
                     uintptr_t instance, DWORD flags);
MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize);
MMRESULT waveOutPause(HWAVEOUT device);
MMRESULT waveOutRestart(HWAVEOUT device);
MMRESULT waveOutReset(HWAVEOUT device);
// Fills time->u.sample with the frames played when time->wType is TIME_SAMPLES
// (any other type is answered in samples too, with wType set to TIME_SAMPLES).
MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT timeSize);
