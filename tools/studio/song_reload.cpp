/*
 * Runs a background thread that polls a song file and, after a good save, has the synthesizer
 * render it over the buffers of the song in use. Two handovers to the frame loop make that
 * possible: first to a copy of the old song, then to the new one once rendered. The thread blocks
 * in SwitchTo until the loop has called TakeSongSwitch and then AckSongSwitch, so the loop must
 * keep doing both. `lock` guards the request and the problem text.
 */
#include "tools/studio/song_reload.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "synth/synth.h"
#include "tools/studio/file_watch.h"

namespace {

// Asks the frame loop to play `to` and waits until it does: only then may the
// frames it played before be written again.
void SwitchTo(SongWatch& watch, const PlayingSong& to) {
    std::unique_lock<std::mutex> hold(watch.lock);
    watch.to = to;
    watch.switchWanted = true;
    // The wait gives up `lock` while it sleeps, so the frame loop can take and acknowledge the
    // request; the condition is checked again after each wakeup.
    watch.switched.wait(hold, [&] { return !watch.switchWanted; });
}

void Report(SongWatch& watch, const std::string& problem) {
    std::lock_guard<std::mutex> hold(watch.lock);
    watch.problem = problem;
}

void WatchSong(SongWatch* watch) {
    FileWatch file = WatchFile(watch->path);
    int generation = 1;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(FILE_LOOK_INTERVAL_MS));
        if (!FileSaved(file)) continue;
        SongFile song;
        std::string error;
        // Read into a local, so a bad file leaves `rendering` and the song in use untouched.
        if (!LoadSongFile(watch->path.c_str(), &song, &error)) {
            std::fprintf(stderr, "studio: %s\n", error.c_str());
            Report(*watch, error);
            continue;
        }
        const double start = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // The song in use must be whole before it can be copied aside.
        while (renderedSamples.load(std::memory_order_acquire) < SONG_SAMPLES)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::memcpy(watch->heldFrames.data(), SoundBuffer, sizeof SoundBuffer);
        std::memcpy(watch->heldEnvelope.data(), EnvelopeRecord, sizeof EnvelopeRecord);
        // Stored after both copies with release order: a reader that loads this count with acquire
        // also sees the copied frames.
        watch->heldReady.store(SONG_SAMPLES, std::memory_order_release);
        SwitchTo(*watch, {{watch->heldFrames.data(), &watch->heldReady}, watch->heldEnvelope.data(), generation});

        // Replaced just now, when the previous render is complete and no longer reads these
        // tables.
        watch->rendering = song;
        ResetSynth();
        if (!UseSong(watch->rendering.song, &error)) {  // LoadSongFile has checked it: not expected
            std::fprintf(stderr, "studio: %s\n", error.c_str());
            Report(*watch, error);
            continue;
        }
        RenderSong(SoundBuffer);
        // Once this is acknowledged the held copy is free to be overwritten by the next save. The
        // copy went out under the old generation, say 1, and the new song gets 2.
        SwitchTo(*watch, RenderedSong(++generation));
        const double end = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        std::fprintf(stderr, "studio: %s: song taken, rendered in %.1f s\n", watch->path.c_str(), end - start);
        Report(*watch, "");
    }
}

}  // namespace

PlayingSong RenderedSong(int generation) { return {{SoundBuffer, &renderedSamples}, EnvelopeRecord, generation}; }

void StartSongWatch(SongWatch& watch) {
    // Sized before the thread starts, since the thread copies whole buffers into them and hands
    // out pointers to their data; they must not be resized later.
    watch.heldFrames.assign(std::size(SoundBuffer), 0.0f);
    watch.heldEnvelope.assign(std::size(EnvelopeRecord), 0.0f);
    watch.thread = std::thread(WatchSong, &watch);
}

// The request stays pending after this call, so it returns true again until AckSongSwitch;
// acknowledge after the old frames are no longer played.
bool TakeSongSwitch(SongWatch& watch, PlayingSong& to) {
    std::lock_guard<std::mutex> hold(watch.lock);
    if (!watch.switchWanted) return false;
    to = watch.to;
    return true;
}

void AckSongSwitch(SongWatch& watch) {
    {
        std::lock_guard<std::mutex> hold(watch.lock);
        watch.switchWanted = false;
    }
    // Notified after the lock is released, so the woken thread can take it at once.
    watch.switched.notify_all();
}
