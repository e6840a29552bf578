// studio_state.h - everything the studio keeps, in one record beside the
// host's own (`intro`: the window, the device, the shaders in use and the
// frame constants): what the frame loop shows and plays, the song the
// synthesizer renders, and the work the reload threads hand to the frame loop.
//
// The frame loop owns the record. A reload thread (studio_reload.h) changes it
// only through OnFrameLoop, which runs its job between two frames, except
// `songInSynth`, which only the song's reload thread touches once the studio
// has started.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/music_values.h"
#include "song/song_file.h"
#include "tools/studio/studio_options.h"
#include "tools/studio/studio_playback.h"
#include "tools/studio/studio_timeline.h"

// Pictures match a capture at its default rate.
constexpr int STUDIO_FPS = CAPTURE_FRAME_RATE;

// Work handed to the frame loop by the reload threads, each of which waits
// until its work is done: the thread then knows that what the frame loop let
// go of (a shader, the frames it played) is no longer in use.
struct FrameLoopWork {
    std::mutex lock;
    std::condition_variable done;
    std::vector<const std::function<void()>*> jobs;
};

struct StudioState {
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
    // The tables the synthesizer renders from: the song file's at start, then
    // each good save's, once the song before is rendered whole.
    SongFile songInSynth;
    FrameLoopWork work;
};

extern StudioState studio;
