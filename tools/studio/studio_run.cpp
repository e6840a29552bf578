#include "tools/studio/studio.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "host/intro_state.h"
#include "host/music_values.h"
#include "shaders/scene_source.h"
#include "tools/studio/file_watch.h"
#include "tools/studio/scene_reload.h"
#include "tools/studio/song_reload.h"
#include "tools/studio/studio_options.h"
#include "tools/studio/studio_playback.h"
#include "tools/studio/studio_timeline.h"

namespace {

// Pictures match a capture at its default rate.
constexpr int FPS = CAPTURE_FRAME_RATE;

struct Studio {
    StudioOptions options;
    SceneWatch scenes;
    SongWatch song;
    SongFile startSong;
    StudioPlayback playback;
    PlayingSong playing;
    MusicValues values;
    Loop loop{};
    bool fullscreen = false;
    double frameSeconds = 0;
    std::string title;
    double newScenesSavedAt = 0;  // a save whose scenes are not on screen yet
    SceneCompileReport newScenesReport;
};

Studio studio;

int Usage(const std::string& error) {
    std::fprintf(stderr, "studio: %s\n", error.c_str());
    return 2;
}

// The scenes at start: the scene file's when it compiles, otherwise the
// built-in ones, with the file watched so that its next good save is taken.
int LoadStartScenes() {
    SceneSet none;
    SceneSet set;
    if (!studio.options.scenesPath.empty()) {
        std::string text, error;
        if (!ReadSceneFile(studio.options.scenesPath, text, error)) return Usage(error);
        const SceneCompileReport report = CompileScenes(text, studio.options.scenesPath.c_str(), none, set);
        if (report.compiled) {
            studio.scenes.good = set;
        } else {
            std::fprintf(stderr, "studio: %s: does not compile, the built-in scenes play until it does:\n%s\n",
                         studio.options.scenesPath.c_str(), report.messages.c_str());
            studio.scenes.problem = FirstErrorLine(report.messages);
        }
    }
    if (studio.scenes.good.pCS[0] == nullptr) {
        const SceneCompileReport report = CompileScenes(std::string(SceneSource), nullptr, none, set);
        if (!report.compiled) {
            std::fprintf(stderr, "studio: the built-in scenes do not compile:\n%s\n", report.messages.c_str());
            return 10;
        }
        studio.scenes.good = set;
    }
    for (int n = 0; n < SCENE_COUNT; ++n) intro.pCS[n] = studio.scenes.good.pCS[n];
    return 0;
}

// The song at start: the song file's when it passes the check, otherwise the built-in one.
int LoadStartSong() {
    if (studio.options.songPath.empty()) return 0;
    std::string error;
    if (!StampOf(studio.options.songPath).exists) return Usage("cannot read the song file " + studio.options.songPath);
    if (LoadSongFile(studio.options.songPath.c_str(), &studio.startSong, &error)) {
        intro.song = &studio.startSong.song;
    } else {
        std::fprintf(stderr, "studio: %s\nstudio: the built-in song plays until the file is good\n", error.c_str());
        studio.song.problem = error;
    }
    return 0;
}

void ShowOnlyCompiled(NewScenes& taken) {
    for (int n = 0; n < SCENE_COUNT; ++n) {
        ID3D11ComputeShader* old = intro.pCS[n];
        bool kept = false;
        for (ID3D11ComputeShader* now : taken.set.pCS) kept |= now == old;
        if (!kept && old != nullptr) old->Release();
    }
    for (int n = 0; n < SCENE_COUNT; ++n) intro.pCS[n] = taken.set.pCS[n];
}

// Takes what the watch threads have ready: new scenes, a song to play from.
bool TakeReloads() {
    bool changed = false;
    NewScenes taken;
    if (TakeNewScenes(studio.scenes, taken)) {
        ShowOnlyCompiled(taken);
        studio.newScenesSavedAt = taken.savedAt;
        studio.newScenesReport = taken.report;
        changed = true;
    }
    PlayingSong to;
    if (TakeSongSwitch(studio.song, to)) {
        SwitchSong(studio.playback, to.frames);
        if (to.generation != studio.playing.generation)
            studio.values = StartMusicValues(intro.settings.width, intro.settings.height, FPS);
        studio.playing = to;
        AckSongSwitch(studio.song);
        changed = true;
    }
    return changed;
}

// A position the song can be sought to now: inside what is rendered.
uint32_t Reachable(uint32_t pos) {
    const uint32_t ready = studio.playing.frames.ready->load(std::memory_order_acquire);
    if (ready >= SONG_SAMPLES || pos < ready) return pos;
    return FrameAtOrBefore(ready > 0 ? ready - 1 : 0, FPS);
}

void Seek(uint32_t pos) { SeekTo(studio.playback, Reachable(pos)); }

void TogglePause() {
    if (studio.playback.paused) {
        ResumePlayback(studio.playback);
        return;
    }
    PausePlayback(studio.playback);
    // Held on a capture frame, so the picture is that frame's still.
    SeekTo(studio.playback, FrameAtOrBefore(PlaybackAt(studio.playback), FPS));
}

void OnKey(int key, bool shift) {
    const uint32_t pos = PlaybackAt(studio.playback);
    const int64_t step = shift ? LONG_SEEK_SAMPLES : SHORT_SEEK_SAMPLES;
    switch (key) {
        case VK_ESCAPE: ExitProcess(0);
        case VK_SPACE: TogglePause(); return;
        case VK_LEFT: Seek(SeekBy(pos, -step, FPS)); return;
        case VK_RIGHT: Seek(SeekBy(pos, step, FPS)); return;
        case VK_HOME: Seek(0); return;
        case 'L': studio.loop = studio.loop.on ? Loop{} : LoopOverSlot(pos, FPS); return;
        case 'F':
            studio.fullscreen = !studio.fullscreen;
            intro.pSwapChain->SetFullscreenState(studio.fullscreen ? TRUE : FALSE, nullptr);
            return;
        default:
            if (key >= '1' && key <= '6') Seek(SlotStart(key - '1', FPS));
            return;
    }
}

// Reads the window's messages; true when something changed what is shown.
bool HandleMessages() {
    bool changed = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) ExitProcess(0);
        if (msg.message == WM_KEYDOWN) {
            OnKey(static_cast<int>(msg.wParam), GetKeyState(VK_SHIFT) < 0);
            changed = true;
            continue;  // the edit control's own keys (typing into it) are not wanted
        }
        DispatchMessageA(&msg);
    }
    if (!IsWindow(intro.hwnd)) ExitProcess(0);
    return changed;
}

std::string Problem() {
    std::lock_guard<std::mutex> a(studio.scenes.lock);
    std::lock_guard<std::mutex> b(studio.song.lock);
    std::string problem = studio.scenes.problem;
    if (!studio.song.problem.empty()) problem += (problem.empty() ? "" : " | ") + studio.song.problem;
    return problem;
}

// The window is of the "edit" class, whose own procedure takes WM_SETTEXT (what
// SetWindowTextA sends) as the text to edit, and would draw it over the picture:
// the title is given to the default procedure, which keeps it as the window's
// name for the taskbar and the window manager.
void SetTitle(const char* text) {
    DefWindowProcA(intro.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void ShowTitle(uint32_t pos) {
    const std::string title =
        TitleText({pos, studio.playback.paused, studio.frameSeconds, studio.loop, Problem()});
    if (title == studio.title) return;
    studio.title = title;
    SetTitle(title.c_str());
}

void ReportNewScenesShown() {
    if (studio.newScenesSavedAt == 0) return;
    const SceneCompileReport& r = studio.newScenesReport;
    double compile = 0, pipelines = 0;
    for (int n = 0; n < SCENE_COUNT; ++n) {
        compile += r.compileSeconds[n];
        pipelines += r.pipelineSeconds[n];
    }
    std::fprintf(stderr, "studio: new scenes on screen %.2f s after the save was noticed (compile %.2f s, "
                 "pipelines %.2f s)\n", SecondsNow() - studio.newScenesSavedAt, compile, pipelines);
    studio.newScenesSavedAt = 0;
}

[[noreturn]] void RunStudioLoop() {
    ID3D11DeviceContext* context = intro.pImmediateContext;
    const UINT groupsX = static_cast<UINT>(intro.settings.width / SCENE_TILE_SIZE);
    const UINT groupsY = static_cast<UINT>(intro.settings.height / SCENE_TILE_SIZE);
    uint32_t drawnAt = UINT32_MAX;
    for (;;) {
        const double start = SecondsNow();
        bool changed = TakeReloads();
        changed |= HandleMessages();

        uint32_t pos = PlaybackAt(studio.playback);
        const uint32_t looped = PositionInLoop(studio.loop, pos);
        if (looped != pos) {
            Seek(looped);
            pos = PlaybackAt(studio.playback);
        } else if (pos >= SONG_SAMPLES && !studio.playback.paused) {
            // The song is over: held on its last frame until a key says where to go.
            PausePlayback(studio.playback);
            SeekTo(studio.playback, LastFramePosition(FPS));
            pos = PlaybackAt(studio.playback);
        }

        if (pos == drawnAt && !changed) {
            // Nothing new to draw (paused): look again soon, but leave the cores to others.
            ShowTitle(pos);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            continue;
        }
        const EnvelopeSource envelope = {studio.playing.envelope,
                                         studio.playing.frames.ready->load(std::memory_order_acquire)};
        const int scene = MusicValuesAt(studio.values, envelope, pos, intro.constants);
        context->UpdateSubresource(intro.pConstants, 0, nullptr, &intro.constants, 4, 4);
        context->CSSetShader(intro.pCS[scene], nullptr, 0);
        context->Dispatch(groupsX, groupsY, 1);
        intro.pSwapChain->Present(0, 0);
        drawnAt = pos;
        ReportNewScenesShown();
        studio.frameSeconds = SecondsNow() - start;
        ShowTitle(pos);
    }
}

}  // namespace

int StudioMain(int argc, char** argv) {
    std::string error;
    if (!ParseStudioOptions(argc, argv, studio.options, error)) return Usage(error);
    if (studio.options.help) {
        std::printf("%s", STUDIO_USAGE);
        return 0;
    }
    const StudioOptions& o = studio.options;
    intro.programName = "studio";
    if (const int result = LoadStartSong()) return result;

    // The host's window and device, at the chosen size and windowed.
    std::string width = std::to_string(o.width), height = std::to_string(o.height);
    char name[] = "studio";
    char* launch[] = {name, width.data(), height.data(), nullptr};
    if (const int result = StartLaunchSettingsAndWindow(3, launch)) return result;
    ShowCursor(TRUE);  // a tool, not a show: the cursor stays
    SetTitle("studio: compiling the scenes");
    if (const int result = StartGraphicsDevice()) return result;
    if (const int result = LoadStartScenes()) return result;
    FinishGraphics();

    if (const int result = StartAudio()) return result;
    studio.playing = RenderedSong(1);
    studio.playback = StartPlayback(studio.playing.frames);
    studio.values = StartMusicValues(o.width, o.height, FPS);
    if (o.fromSeconds > 0) {
        const uint32_t from = CaptureFramePosition(
            CaptureFrameAtOrAfter(static_cast<uint32_t>(o.fromSeconds * SAMPLE_RATE + 0.5), FPS), FPS);
        // The song renders far faster than it plays: wait for it to get there.
        while (renderedSamples.load(std::memory_order_acquire) <= from) {
            HandleMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        SeekTo(studio.playback, from);
    }

    if (!o.scenesPath.empty()) {
        studio.scenes.path = o.scenesPath;
        StartSceneWatch(studio.scenes);
    }
    if (!o.songPath.empty()) {
        studio.song.path = o.songPath;
        StartSongWatch(studio.song);
    }
    RunStudioLoop();
}
