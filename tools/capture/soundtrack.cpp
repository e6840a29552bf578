#include "tools/capture/soundtrack.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/exit_status.h"
#include "song/song.h"
#include "synth/render.h"
#include "synth/synth.h"
#include "tools/common/fresh_memory.h"

namespace {

uint32_t soundtrackEnd = 0;  // set once, before the render thread starts

}  // namespace

bool StartSoundtrack(const SongData& song, uint32_t samples, std::string& error) {
    if (!UseSong(song, &error)) return Refuse(error, "the song does not load: " + error);
    soundtrackEnd = std::min(samples, SONG_SAMPLES);
    // Huge pages spare the synthesizer a page fault every 4 KB of fresh sound.
    AdviseHugePages(SoundBuffer, sizeof SoundBuffer);
    AdviseHugePages(EnvelopeRecord, sizeof EnvelopeRecord);
    // Left running: the process may end before the thread does, once the frames
    // it needs are done. The thread touches only the synthesizer's static memory.
    std::thread([end = soundtrackEnd] { RenderSamples(SoundBuffer, 0, end); }).detach();
    return true;
}

uint32_t SoundtrackSamplesReady() { return renderedSamples.load(std::memory_order_acquire); }

bool WaitForSoundtrack(uint32_t samples, const std::function<bool()>& stopRequested) {
    // Never wait for samples the thread was not asked to render.
    samples = std::min(samples, soundtrackEnd);
    while (SoundtrackSamplesReady() < samples) {
        if (stopRequested && stopRequested()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
