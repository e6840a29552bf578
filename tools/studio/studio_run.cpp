#include "tools/studio/studio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "host/intro_state.h"
#include "host/music_values.h"
#include "shaders/scene_source.h"
#include "song/song_file.h"
#include "tools/common/command_line.h"
#include "tools/common/content_options.h"
#include "tools/common/exit_status.h"
#include "tools/scenes/scene_values.h"
#include "tools/studio/file_watch.h"
#include "tools/studio/scene_reload.h"
#include "tools/studio/studio_playback.h"
#include "tools/studio/studio_timeline.h"

namespace {

// Pictures match a capture at its default rate.
constexpr int FPS = CAPTURE_FRAME_RATE;

struct StudioOptions {
    bool help = false;
    std::string scenesPath;  // "" for the built-in scenes
    std::string songPath;    // "" for the built-in song
    int width = 640;
    int height = 360;
    double fromSeconds = 0;
};

const char STUDIO_USAGE[] =
    "studio [--scenes FILE.hlsl] [--song FILE.song|FILE.txt] [--size WxH] [--from SECONDS]\n"
    "  plays the demo in a window and takes every save of the scene file or the song file\n"
    "  keys: Space pause/play, Left/Right 5 s (with Shift 30 s), Home start, 1-6 scene starts,\n"
    "        L loop the scene, F full screen, Escape quit\n";

// Fails with one line saying what is wrong.
bool ParseStudioOptions(int argc, const char* const* argv, StudioOptions& o, std::string& error) {
    std::string from;
    CLI::App app;
    app.set_help_flag();
    app.add_flag("-h,--help", o.help);
    ContentTexts texts;
    DeclareContentOptions(app, texts, {CONTENT_SCENES, CONTENT_SONG, CONTENT_SIZE});
    CLI::Option* fromOption = app.add_option("--from", from);
    if (!ParseCommandLine(app, argc, argv, {"(studio --help lists the options)", "(studio takes options only)"},
                          error))
        return false;
    if (o.help) return true;
    ContentOptions content;
    if (!ReadContentOptions(texts, content, error)) return false;
    o.scenesPath = content.scenesPath;
    o.songPath = content.songPath;
    o.width = content.width;
    o.height = content.height;
    if (fromOption->count() > 0) {
        const double songSeconds = static_cast<double>(SONG_SAMPLES) / SAMPLE_RATE;
        if (!ParseDecimal(from, o.fromSeconds) || o.fromSeconds < 0 || o.fromSeconds >= songSeconds)
            return Refuse(error, "--from wants a time in seconds from 0 to the song's end (" +
                                     std::to_string(songSeconds) + " s), not '" + from + "'");
    }
    return true;
}

// The song being rendered by the synthesizer now.
SongFrames RenderedSong() { return {SoundBuffer, EnvelopeRecord, &renderedSamples}; }

// The frame loop's state: the watch threads change it only through OnFrameLoop.
struct Studio {
    StudioOptions options;
    StudioPlayback playback;
    MusicValues values;
    Loop loop{};
    double frameSeconds = 0;
    std::string title;
    std::string scenesProblem, songProblem;  // the last bad save's line; "" once one is taken
    // A save of the scene file is being compiled: its new shaders may hold the
    // device for minutes (a driver that compiles at the first dispatch does it
    // under the device's one lock), so the frame loop draws nothing meanwhile
    // and goes on reading keys.
    bool compilingScenes = false;
};

Studio studio;

// The tables the synthesizer renders from: the song file's at start, then each
// good save's, once the song before is rendered whole.
SongFile songInSynth;

// Work handed to the frame loop by the watch threads, each of which waits until
// its work is done: the thread then knows that what the frame loop let go of (a
// shader, the frames it played) is no longer in use.
std::mutex workLock;
std::condition_variable workDone;
std::vector<const std::function<void()>*> work;

void OnFrameLoop(const std::function<void()>& job) {
    std::unique_lock<std::mutex> hold(workLock);
    work.push_back(&job);
    workDone.wait(hold, [&] { return std::count(work.begin(), work.end(), &job) == 0; });
}

// Done at the start of each frame; true when there was work: what is shown may have changed.
bool DoHandedWork() {
    std::lock_guard<std::mutex> hold(workLock);
    for (const std::function<void()>* job : work) (*job)();
    const bool any = !work.empty();
    work.clear();
    workDone.notify_all();
    return any;
}

// Puts `set` in use, releasing the shaders of the set it replaces that it does not share.
void ShowScenes(const SceneSet& set) {
    for (ID3D11ComputeShader* old : intro.pCS)
        if (old != nullptr && std::count(std::begin(set.pCS), std::end(set.pCS), old) == 0) old->Release();
    std::copy(std::begin(set.pCS), std::end(set.pCS), intro.pCS);
}

// The scenes at start: the scene file's when it compiles, otherwise the
// built-in ones, with the file watched so that its next good save is taken.
int LoadStartScenes(SceneSet& set) {
    const std::string& path = studio.options.scenesPath;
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
            return 10;
        }
    }
    ShowScenes(set);
    return 0;
}

// Runs `task` on a thread of its own while this thread reads the window's
// messages, so that Escape or closing the window ends the run at once, also
// while the scenes compile at start. Other keys wait for the first frame.
int WhileAnsweringEscape(const std::function<int()>& task) {
    std::atomic<bool> done{false};
    int result = 0;
    std::thread worker([&] {
        result = task();
        done.store(true);
    });
    while (!done.load()) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT || (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE)) ExitProcess(0);
            if (msg.message != WM_KEYDOWN) DispatchMessageA(&msg);
        }
        if (!IsWindow(intro.hwnd)) ExitProcess(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    worker.join();
    return result;
}

// True when `song` renders to numbers all through; otherwise the reason, naming
// the song file. The song plays as it renders, so its sound is looked at before
// it is taken: a render of its own (about a second and a half of one core).
bool RendersAsSound(const SongData& song, std::string& error) {
    const bool sound = UseSong(song, &error) && RenderSong(SoundBuffer) == 0 &&
                       SoundIsANumber("song file " + studio.options.songPath, error);
    ResetSynth();
    return sound;
}

// The song at start: the song file's when it passes the check, otherwise the built-in one.
int LoadStartSong() {
    const std::string& path = studio.options.songPath;
    if (path.empty()) return 0;
    std::string error;
    if (!StampOf(path).exists) return ReportFailure("studio", EXIT_USAGE, "cannot read the song file " + path);
    if (LoadSongFile(path.c_str(), &songInSynth, &error) && RendersAsSound(songInSynth.song, error)) {
        intro.song = &songInSynth.song;
    } else {
        std::fprintf(stderr, "studio: %s\nstudio: the built-in song plays until the file is good\n", error.c_str());
        studio.songProblem = error;
    }
    return 0;
}

// A save of the scene file, on its watch thread: compiled there against the
// set in use (`good`), and put on screen by the frame loop.
void TakeScenesSave(SceneSet& good) {
    const std::string& path = studio.options.scenesPath;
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

// Plays `song` from the position reached; a new song's music values are integrated anew.
void PlaySong(const SongFrames& song, bool isNew) {
    const uint32_t pos = PlaybackAt(studio.playback);
    studio.playback.song = song;
    SeekTo(studio.playback, pos);
    if (isNew) studio.values = StartMusicValues(intro.settings.width, intro.settings.height, FPS);
}

void RefuseSong(const std::string& error) {
    std::fprintf(stderr, "studio: %s\n", error.c_str());
    OnFrameLoop([&] { studio.songProblem = error; });
}

// How far past the position playing a saved song is rendered before it is
// heard: the render, many times faster than real time, then stays ahead of
// the device, and a sound that turns out not to be a number further on is
// found before it is played.
constexpr uint32_t SAVED_SONG_LEAD = SAMPLE_RATE / 2;

// A save of the song file (or song text), on its watch thread. A bad file is
// refused with the reader's line. A good one: the song in use is copied aside
// and played from the copy while the synthesizer renders the new one from the
// start into SoundBuffer; the new one is heard from the position reached as
// soon as the render has got past it. A sound that is not a number, found as
// the render goes on, brings back the song in use.
void TakeSongSave() {
    static std::vector<float> heldFrames(std::size(SoundBuffer)), heldEnvelope(std::size(EnvelopeRecord));
    static const std::atomic<uint32_t> whole{SONG_SAMPLES};
    SongFile song;
    std::string error;
    if (!LoadSongFile(studio.options.songPath.c_str(), &song, &error)) return RefuseSong(error);
    const double start = SecondsNow();
    // The song in use must be whole before it can be copied aside.
    while (renderedSamples.load(std::memory_order_acquire) < SONG_SAMPLES)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::copy(std::begin(SoundBuffer), std::end(SoundBuffer), heldFrames.begin());
    std::copy(std::begin(EnvelopeRecord), std::end(EnvelopeRecord), heldEnvelope.begin());
    const SongFrames held = {heldFrames.data(), heldEnvelope.data(), &whole};
    OnFrameLoop([&] { PlaySong(held, false); });

    const SongFile previous = songInSynth;
    songInSynth = song;
    ResetSynth();
    if (!UseSong(songInSynth.song, &error)) return RefuseSong(error);  // LoadSongFile has checked it: not expected
    const double renderStart = SecondsNow();
    std::thread renderer([] { RenderSong(SoundBuffer); });
    bool heard = false;
    for (;;) {
        const bool rendered = renderedSamples.load(std::memory_order_acquire) == SONG_SAMPLES;
        if (!SoundIsANumber("song file " + studio.options.songPath, error)) {
            // The song in use comes back from its copy and plays on from there.
            if (heard) OnFrameLoop([&] { PlaySong(held, false); });
            renderer.join();
            songInSynth = previous;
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
                             studio.options.songPath.c_str(), static_cast<double>(at) / SAMPLE_RATE,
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
    std::fprintf(stderr, "studio: %s: rendered whole in %.1f s\n", studio.options.songPath.c_str(),
                 SecondsNow() - start);
}

// Seeks to `pos`, or to the last frame rendered where the song is not rendered that far yet;
// returns where it went.
uint32_t Seek(uint32_t pos) {
    const uint32_t ready = studio.playback.song.ready->load(std::memory_order_acquire);
    if (ready < SONG_SAMPLES && pos >= ready) pos = FrameAtOrBefore(ready > 0 ? ready - 1 : 0, FPS);
    SeekTo(studio.playback, pos);
    return pos;
}

// A key's jump: one that leaves the loop ends it.
void JumpTo(uint32_t pos) { studio.loop = LoopAfterJump(studio.loop, Seek(pos)); }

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
        case VK_LEFT: JumpTo(SeekBy(pos, -step, FPS)); return;
        case VK_RIGHT: JumpTo(SeekBy(pos, step, FPS)); return;
        case VK_HOME: JumpTo(0); return;
        case 'L': studio.loop = studio.loop.on ? Loop{} : LoopOverSlot(pos, FPS); return;
        case 'F':
            intro.settings.fullscreen = !intro.settings.fullscreen;
            intro.pSwapChain->SetFullscreenState(intro.settings.fullscreen ? TRUE : FALSE, nullptr);
            return;
        default:
            if (key >= '1' && key <= '6') JumpTo(SlotStart(key - '1', FPS));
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

// The window is of the "edit" class, whose own procedure takes WM_SETTEXT (what
// SetWindowTextA sends) as the text to edit, and would draw it over the picture:
// the title is given to the default procedure, which keeps it as the window's
// name for the taskbar and the window manager.
void SetTitle(const char* text) {
    DefWindowProcA(intro.hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

void ShowTitle(uint32_t pos) {
    std::string notes;
    for (const std::string& note : {std::string(studio.compilingScenes ? "compiling the scenes" : ""),
                                    studio.scenesProblem, studio.songProblem})
        if (!note.empty()) notes += (notes.empty() ? "" : " | ") + note;
    const std::string title = TitleText(pos, studio.playback.paused, studio.frameSeconds, studio.loop, notes);
    if (title == studio.title) return;
    studio.title = title;
    SetTitle(title.c_str());
}

// Groups of 16 that cover `pixels`: the last one reaches past a side that is
// not a multiple of 16, and its writes there fall outside the image, which
// Direct3D 11 and Vulkan alike leave without effect. The picture is then
// whole, as capture's (which pads and crops).
UINT GroupsCovering(int pixels) { return static_cast<UINT>((pixels + SCENE_TILE_SIZE - 1) / SCENE_TILE_SIZE); }

[[noreturn]] void RunStudioLoop() {
    ID3D11DeviceContext* context = intro.pImmediateContext;
    const UINT groupsX = GroupsCovering(intro.settings.width);
    const UINT groupsY = GroupsCovering(intro.settings.height);
    uint32_t drawnAt = UINT32_MAX;
    for (;;) {
        const double start = SecondsNow();
        bool changed = DoHandedWork();
        changed |= HandleMessages();

        const uint32_t heard = PlaybackAt(studio.playback);
        if (PositionInLoop(studio.loop, heard) != heard) {
            Seek(PositionInLoop(studio.loop, heard));  // the loop's own return: it stays on
        } else if (heard >= SONG_SAMPLES && !studio.playback.paused) {
            // The song is over: held on its last frame until a key says where to go.
            PausePlayback(studio.playback);
            SeekTo(studio.playback, LastFramePosition(FPS));
        }
        const uint32_t pos = PlaybackAt(studio.playback);

        if ((pos == drawnAt && !changed) || studio.compilingScenes) {
            // Nothing new to draw (paused), or the device is busy with new shaders: look
            // again soon, but leave the cores to others.
            ShowTitle(pos);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            continue;
        }
        const EnvelopeSource envelope = {studio.playback.song.envelope,
                                         studio.playback.song.ready->load(std::memory_order_acquire)};
        const int scene = MusicValuesAt(studio.values, envelope, pos, intro.constants);
        context->UpdateSubresource(intro.pConstants, 0, nullptr, &intro.constants, 4, 4);
        context->CSSetShader(intro.pCS[scene], nullptr, 0);
        context->Dispatch(groupsX, groupsY, 1);
        intro.pSwapChain->Present(0, 0);
        drawnAt = pos;
        studio.frameSeconds = SecondsNow() - start;
        ShowTitle(pos);
    }
}

}  // namespace

int StudioMain(int argc, char** argv) {
    std::string error;
    if (!ParseStudioOptions(argc, argv, studio.options, error)) return ReportFailure("studio", EXIT_USAGE, error);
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
    SceneSet scenes;
    if (const int result = WhileAnsweringEscape([&] { return LoadStartScenes(scenes); })) return result;
    FinishGraphics();

    if (const int result = StartAudio()) return result;
    studio.playback.song = RenderedSong();
    studio.values = StartMusicValues(o.width, o.height, FPS);
    if (o.fromSeconds > 0) {
        const uint32_t from = FrameAtOrAfter(static_cast<uint32_t>(o.fromSeconds * SAMPLE_RATE + 0.5), FPS);
        // The song renders far faster than it plays: wait for it to get there.
        char waiting[80];
        std::snprintf(waiting, sizeof waiting, "studio: rendering the song up to %.3f s", o.fromSeconds);
        SetTitle(waiting);
        while (renderedSamples.load(std::memory_order_acquire) <= from) {
            HandleMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        SeekTo(studio.playback, from);
    }
    // The time is shown once the first frame is on screen.
    SetTitle("studio: drawing the first frame");

    if (!o.scenesPath.empty()) OnEachSave(o.scenesPath, [good = scenes]() mutable { TakeScenesSave(good); });
    if (!o.songPath.empty()) OnEachSave(o.songPath, TakeSongSave);
    RunStudioLoop();
}
