// studio_reload.h - the scenes and the song at start, and each save of their
// files taken on a watch thread of its own (file_watch.h) and handed to the
// frame loop between two frames.
//
//     LoadStartSong();  ...  LoadStartScenes(scenes);                // at start
//     OnEachSave(path, [good = scenes]() mutable { TakeScenesSave(good); });
//     OnEachSave(songPath, TakeSongSave);
//     // the frame loop, at the start of each frame:
//     if (DoHandedWork()) ...                                        // what is shown may have changed
#pragma once

#include <functional>

#include "tools/studio/scene_reload.h"
#include "tools/studio/studio_playback.h"

// The song being rendered by the synthesizer now.
SongFrames RenderedSong();

// Runs `job` on the frame loop between two frames, and returns once it has run.
void OnFrameLoop(const std::function<void()>& job);

// Done by the frame loop at the start of each frame; true when there was work.
bool DoHandedWork();

// The song at start: the song file's when it passes the check, otherwise the
// built-in one. Returns an exit status: 0 to go on.
int LoadStartSong();

// The scenes at start, put in use: the scene file's when it compiles, otherwise
// the built-in ones, with the file watched so that its next good save is
// taken. Returns an exit status: 0 to go on.
int LoadStartScenes(SceneSet& set);

// A save of the scene file, compiled against the set in use (`good`, which it updates).
void TakeScenesSave(SceneSet& good);

// A save of the song file.
void TakeSongSave();
