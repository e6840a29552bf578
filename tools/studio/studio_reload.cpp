#include "tools/studio/studio_reload.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "base/exit_status.h"
#include "host/intro_state.h"
#include "shaders/scene_source.h"
#include "tools/studio/file_watch.h"
#include "tools/studio/studio_state.h"

namespace {

// Puts `set` in use, releasing the shaders of the set it replaces that it does not share.
void ShowScenes(const SceneSet& set) {
    for (ID3D11ComputeShader* old : intro.pCS)
        if (old != nullptr && std::count(std::begin(set.pCS), std::end(set.pCS), old) == 0) old->Release();
    std::copy(std::begin(set.pCS), std::end(set.pCS), intro.pCS);
}

// True when `song` renders to numbers all through; otherwise the reason, naming
// the song file. The song plays as it renders, so its sound is looked at before
// it is taken: a render of its own (about a second and a half of one core).
bool RendersAsSound(const SongData& song, std::string& error) {
    const bool sound = UseSong(song, &error) && RenderSong(SoundBuffer) == 0 &&
                       SoundIsANumber("song file " + studio.options.content.songPath, error);
    ResetSynth();
    return sound;
}

// Plays `song` from the position reached; a new song's music values are integrated anew.
void PlaySong(const SongFrames& song, bool isNew) {
    const uint32_t pos = PlaybackAt(studio.playback);
    studio.playback.song = song;
    SeekTo(studio.playback, pos);
    if (isNew) studio.values = StartMusicValues(intro.settings.width, intro.settings.height, STUDIO_FPS);
}

void RefuseSong(const std::string& error) {
    std::fprintf(stderr, "studio: %s\n", error.c_str());
    OnFrameLoop([&] { studio.songProblem = error; });
}

}  // namespace

SongFrames RenderedSong() { return {SoundBuffer, EnvelopeRecord, &renderedSamples}; }

void OnFrameLoop(const std::function<void()>& job) {
    FrameLoopWork& w = studio.work;
    std::unique_lock<std::mutex> hold(w.lock);
    w.jobs.push_back(&job);
    w.done.wait(hold, [&] { return std::count(w.jobs.begin(), w.jobs.end(), &job) == 0; });
}

bool DoHandedWork() {
    FrameLoopWork& w = studio.work;
    std::lock_guard<std::mutex> hold(w.lock);
    for (const std::function<void()>* job : w.jobs) (*job)();
    const bool any = !w.jobs.empty();
    w.jobs.clear();
    w.done.notify_all();
    return any;
}

int LoadStartScenes(SceneSet& set) {
    const std::string& path = studio.options.content.scenesPath;
    if (!path.empty()) {
        const SceneCompileReport report = CompileSceneFile(path, SceneSet{}, set);
        if (!report.readable) return ReportFailure("studio", EXIT_USAGE, report.messages);
        if (!report.compiled) {
            std::fprintf(stderr, "studio: %s: does not compile, the built-in scenes play until it does:\n%s\n",
                         path.c_str(), report.messages.c_str());
            studio.scenesProblem = FirstErrorLine(report.messages);
        }
    }
    if (set.pCS[0] == nullptr) {
        const SceneCompileReport report = CompileScenes(std::string(SceneSource), nullptr, SceneSet{}, set);
        if (!report.compiled) {
            std::fprintf(stderr, "studio: the built-in scenes do not compile:\n%s\n", report.messages.c_str());
            return EXIT_SCENES_DO_NOT_COMPILE;
        }
    }
    ShowScenes(set);
    return 0;
}

int LoadStartSong() {
    const std::string& path = studio.options.content.songPath;
    if (path.empty()) return 0;
    std::string error;
    if (!StampOf(path).exists) return ReportFailure("studio", EXIT_USAGE, "cannot read the song file " + path);
    if (LoadSongFile(path.c_str(), &studio.songInSynth, &error) && RendersAsSound(studio.songInSynth.song, error)) {
        intro.song = &studio.songInSynth.song;
    } else {
        std::fprintf(stderr, "studio: %s\nstudio: the built-in song plays until the file is good\n", error.c_str());
        studio.songProblem = error;
    }
    return 0;
}

void TakeScenesSave(SceneSet& good) {
    const std::string& path = studio.options.content.scenesPath;
    const double savedAt = SecondsNow();
    SceneSet next;
    // Once this returns, the frame loop is between frames and stays off the device.
    OnFrameLoop([] { studio.compilingScenes = true; });
    const SceneCompileReport report = CompileSceneFile(path, good, next);
    if (!report.compiled) {
        std::fprintf(stderr, "studio: %s: not taken, the scenes in use play on:\n%s\n", path.c_str(),
                     report.messages.c_str());
        OnFrameLoop([&] {
            studio.scenesProblem = FirstErrorLine(report.messages);
            studio.compilingScenes = false;
        });
        return;
    }
    std::fprintf(stderr, "studio: %s: scenes taken (%s)\n", path.c_str(), CompileTimes(report).c_str());
    OnFrameLoop([&] {
        ShowScenes(next);
        studio.scenesProblem.clear();
        studio.compilingScenes = false;
    });
    good = next;
    OnFrameLoop([] {});  // done once the frame that shows the new scenes is presented
    const double compile = std::accumulate(report.compileSeconds, report.compileSeconds + SCENE_COUNT, 0.0);
    const double pipelines = std::accumulate(report.pipelineSeconds, report.pipelineSeconds + SCENE_COUNT, 0.0);
    std::fprintf(stderr, "studio: new scenes on screen %.2f s after the save was noticed (compile %.2f s, "
                 "pipelines %.2f s)\n", SecondsNow() - savedAt, compile, pipelines);
}

// How far past the position playing a saved song is rendered before it is
// heard: the render, many times faster than real time, then stays ahead of
// the device, and a sound that turns out not to be a number further on is
// found before it is played.
constexpr uint32_t SAVED_SONG_LEAD = SAMPLE_RATE / 2;

// A bad file (or song text) is refused with the reader's line. A good one: the
// song in use is copied aside and played from the copy while the synthesizer
// renders the new one from the start into SoundBuffer; the new one is heard
// from the position reached as soon as the render has got past it. A sound
// that is not a number, found as the render goes on, brings back the song in use.
void TakeSongSave() {
    static std::vector<float> heldFrames(std::size(SoundBuffer)), heldEnvelope(std::size(EnvelopeRecord));
    static const std::atomic<uint32_t> whole{SONG_SAMPLES};
    const std::string& path = studio.options.content.songPath;
    SongFile song;
    std::string error;
    if (!LoadSongFile(path.c_str(), &song, &error)) return RefuseSong(error);
    const double start = SecondsNow();
    // The song in use must be whole before it can be copied aside.
    while (renderedSamples.load(std::memory_order_acquire) < SONG_SAMPLES)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::copy(std::begin(SoundBuffer), std::end(SoundBuffer), heldFrames.begin());
    std::copy(std::begin(EnvelopeRecord), std::end(EnvelopeRecord), heldEnvelope.begin());
    const SongFrames held = {heldFrames.data(), heldEnvelope.data(), &whole};
    OnFrameLoop([&] { PlaySong(held, false); });

    const SongFile previous = studio.songInSynth;
    studio.songInSynth = song;
    ResetSynth();
    if (!UseSong(studio.songInSynth.song, &error)) return RefuseSong(error);  // LoadSongFile has checked it: not expected
    const double renderStart = SecondsNow();
    std::thread renderer([] { RenderSong(SoundBuffer); });
    bool heard = false;
    for (;;) {
        const bool rendered = renderedSamples.load(std::memory_order_acquire) == SONG_SAMPLES;
        if (!SoundIsANumber("song file " + path, error)) {
            // The song in use comes back from its copy and plays on from there.
            if (heard) OnFrameLoop([&] { PlaySong(held, false); });
            renderer.join();
            studio.songInSynth = previous;
            std::copy(heldFrames.begin(), heldFrames.end(), std::begin(SoundBuffer));
            std::copy(heldEnvelope.begin(), heldEnvelope.end(), std::begin(EnvelopeRecord));
            OnFrameLoop([&] { PlaySong(RenderedSong(), false); });
            return RefuseSong(error);
        }
        if (!heard) {
            OnFrameLoop([&] {
                const uint32_t at = PlaybackAt(studio.playback);
                const uint32_t ready = renderedSamples.load(std::memory_order_acquire);
                if (ready < SONG_SAMPLES && ready - std::min(ready, at) < SAVED_SONG_LEAD) return;
                // Said before the new song is heard, never after.
                std::fprintf(stderr,
                             "studio: %s: song taken, heard from %.2f s with the render at %.2f s, %.2f s after the "
                             "save was noticed (%.2f s of render)\n",
                             path.c_str(), static_cast<double>(at) / SAMPLE_RATE,
                             static_cast<double>(ready) / SAMPLE_RATE, SecondsNow() - start,
                             SecondsNow() - renderStart);
                PlaySong(RenderedSong(), true);
                studio.songProblem.clear();
                heard = true;
            });
        }
        if (rendered) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    renderer.join();
    std::fprintf(stderr, "studio: %s: rendered whole in %.1f s\n", path.c_str(), SecondsNow() - start);
}
