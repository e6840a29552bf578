// The wave-out stand-in: SDL2 audio.
#include "platform/mmsystem.h"

#include <SDL.h>


#include "platform/frame_stats.h"
#include "platform/stand_in.h"
#include "platform/wave_queue.h"

struct WaveOutObject {
    bool open;
    bool started;              // from the first write on
    bool paused;               // by waveOutPause, until waveOutRestart
    double pausedAt;           // monotonic seconds at the pause
    SDL_AudioDeviceID device;
    uint32_t latencyFrames;    // frames the device holds before they are heard
    double lastChunkTime;      // monotonic seconds at the last chunk handed over
    WaveQueue queue;
};

namespace {

WaveOutObject waveOut;  // the one device

constexpr uint32_t FRAMES_PER_SECOND = 44100;  // the one rate the stand-in plays
constexpr uint32_t FRAMES_PER_CHUNK = 1024;

void FillFromQueue(void*, Uint8* stream, int length) {
    TakeFrames(waveOut.queue, reinterpret_cast<float*>(stream), static_cast<uint32_t>(length) / 8u);
    waveOut.lastChunkTime = MonotonicSeconds();
}

bool IsTheDevice(HWAVEOUT device) { return device == &waveOut && waveOut.open; }

void Lock() { SDL_LockAudioDevice(waveOut.device); }
void Unlock() { SDL_UnlockAudioDevice(waveOut.device); }

// Device frames heard by now. The last chunk handed to the device starts to be
// heard once the `latencyFrames` before it are.
uint64_t DeviceFramesHeard(double now) {
    if (waveOut.paused) now = waveOut.pausedAt;  // what was heard by the pause is all there is
    const WaveQueue& q = waveOut.queue;
    if (!waveOut.started || q.logCount == 0) return 0;
    const WaveChunk& last = q.log[(q.logCount - 1) % WAVE_LOG_CHUNKS];
    const uint64_t chunkFrames = q.deviceFrames - last.deviceStart;
    const double since = (now - waveOut.lastChunkTime) * FRAMES_PER_SECOND;
    const uint64_t intoChunk = since <= 0 ? 0 : std::min<uint64_t>(static_cast<uint64_t>(since), chunkFrames);
    const uint64_t heard = last.deviceStart + intoChunk;
    return heard > waveOut.latencyFrames ? heard - waveOut.latencyFrames : 0;
}

}  // namespace

MMRESULT waveOutOpen(HWAVEOUT* device, UINT, const WAVEFORMATEX* format, uintptr_t, uintptr_t, DWORD flags) {
    if (device == nullptr || format == nullptr || flags != CALLBACK_NULL) return MMSYSERR_INVALPARAM;
    if (format->wFormatTag != WAVE_FORMAT_IEEE_FLOAT || format->nChannels != 2 ||
        format->nSamplesPerSec != FRAMES_PER_SECOND || format->wBitsPerSample != 32 || format->nBlockAlign != 8) {
        return WAVERR_BADFORMAT;
    }
    if (waveOut.open) return MMSYSERR_ALLOCATED;

    waveOut = WaveOutObject{};
    SDL_AudioSpec want = {};
    want.freq = static_cast<int>(FRAMES_PER_SECOND);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = FRAMES_PER_CHUNK;
    want.callback = FillFromQueue;
    SDL_AudioSpec have = {};
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return MMSYSERR_BADDEVICEID;
    waveOut.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (waveOut.device == 0) {
        // As Windows answers on a machine without a sound card: the caller
        // decides how to go on without one.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return MMSYSERR_BADDEVICEID;
    }
    waveOut.latencyFrames = have.samples;
    waveOut.open = true;
    *device = &waveOut;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    if (!IsTheDevice(device)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || headerSize != sizeof(WAVEHDR) || header->lpData == nullptr) return MMSYSERR_INVALPARAM;
    header->dwFlags = (header->dwFlags | WHDR_PREPARED) & ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutWrite(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    if (!IsTheDevice(device)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || headerSize != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;

    const float* frames = reinterpret_cast<const float*>(header->lpData);
    // The program's stream is played only as far as it has been written, also
    // from a block that starts inside it.
    const StandInDesc& standIn = StandIn();
    const std::atomic<uint32_t>* ready = nullptr;
    uint32_t readyFrom = 0;
    if (frames != nullptr && standIn.stream != nullptr && frames >= standIn.stream &&
        (frames == standIn.stream || frames < standIn.stream + 2 * size_t{standIn.streamFrames})) {
        ready = standIn.streamFramesReady;
        readyFrom = static_cast<uint32_t>((frames - standIn.stream) / 2);
    }
    Lock();
    const bool queued =
        QueueBlock(waveOut.queue, {frames, header->dwBufferLength / 8u, ready, header, readyFrom});
    Unlock();
    if (!queued) return MMSYSERR_NOMEM;

    if (!waveOut.started) {
        waveOut.started = true;
        if (!waveOut.paused) SDL_PauseAudioDevice(waveOut.device, 0);
    }
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT device, WAVEHDR* header, UINT headerSize) {
    if (!IsTheDevice(device)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || headerSize != sizeof(WAVEHDR)) return MMSYSERR_INVALPARAM;
    Lock();
    const bool queued = IsQueued(waveOut.queue, header);
    Unlock();
    if (queued) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPause(HWAVEOUT device) {
    if (!IsTheDevice(device)) return MMSYSERR_INVALHANDLE;
    if (waveOut.paused) return MMSYSERR_NOERROR;
    Lock();
    waveOut.paused = true;
    waveOut.pausedAt = MonotonicSeconds();
    Unlock();
    SDL_PauseAudioDevice(waveOut.device, 1);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutRestart(HWAVEOUT device) {
    if (!IsTheDevice(device)) return MMSYSERR_INVALHANDLE;
    if (!waveOut.paused) return MMSYSERR_NOERROR;
    Lock();
    waveOut.paused = false;
    // The chunk being heard at the pause goes on from where it was.
    waveOut.lastChunkTime += MonotonicSeconds() - waveOut.pausedAt;
    Unlock();
    if (waveOut.started) SDL_PauseAudioDevice(waveOut.device, 0);
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutReset(HWAVEOUT device) {
    if (!IsTheDevice(device)) return MMSYSERR_INVALHANDLE;
    Lock();
    ClearQueue(waveOut.queue);
    Unlock();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutGetPosition(HWAVEOUT device, MMTIME* time, UINT timeSize) {
    if (!IsTheDevice(device)) return MMSYSERR_INVALHANDLE;
    if (time == nullptr || timeSize < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;

    Lock();
    const uint64_t heard = DeviceFramesHeard(MonotonicSeconds());
    const uint64_t played = PlayedAt(waveOut.queue, heard);
    Unlock();

    time->wType = TIME_SAMPLES;
    time->u.sample = static_cast<DWORD>(played);
    return MMSYSERR_NOERROR;
}
