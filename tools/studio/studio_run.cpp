// studio_run.cpp - the studio's start: its options, the song and the scenes at
// start, the host's window, device and sound, then the watch threads and the
// frame loop.
#include "tools/studio/studio.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "base/exit_status.h"
#include "host/intro_state.h"
#include "tools/studio/file_watch.h"
#include "tools/studio/studio_loop.h"
#include "tools/studio/studio_reload.h"
#include "tools/studio/studio_state.h"

StudioState studio;

int StudioMain(int argc, char** argv) {
    std::string error;
    if (!ParseStudioOptions(argc, argv, studio.options, error)) return ReportFailure("studio", EXIT_USAGE, error);
    if (studio.options.help) {
        std::printf("%s", StudioUsage().c_str());
        return 0;
    }
    const StudioOptions& o = studio.options;
    intro.programName = "studio";
    if (const int result = LoadStartSong()) return result;

    // The host's window and device, at the chosen size and windowed.
    std::string width = std::to_string(o.content.width), height = std::to_string(o.content.height);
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
    studio.values = StartMusicValues(o.content.width, o.content.height, STUDIO_FPS);
    if (o.fromSeconds > 0) {
        const uint32_t from =
            FrameAtOrAfter(static_cast<uint32_t>(o.fromSeconds * SAMPLE_RATE + 0.5), STUDIO_FPS);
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

    if (!o.content.scenesPath.empty())
        OnEachSave(o.content.scenesPath, [good = scenes]() mutable { TakeScenesSave(good); });
    if (!o.content.songPath.empty()) OnEachSave(o.content.songPath, TakeSongSave);
    RunStudioLoop();
}
