// scene_reload.h - the three scene shaders compiled from a scene file, and
// compiled again, off the frame loop, each time the file is saved.
//
// A save is taken only when all three entry points compile; otherwise the
// compiler's messages (naming the file and line) go to stderr and the shaders
// already in use stay. An entry point whose compiled code is the same as
// before keeps its shader, so a change to one scene makes one new pipeline.
//
//     SceneWatch watch;
//     CompileScenes(text, path, SceneSet{}, watch.good);   // at start, on the main thread
//     watch.path = path;
//     StartSceneWatch(watch);                              // then on a thread of its own
//     ...each frame: NewScenes taken; if (TakeNewScenes(watch, taken)) { ...draw with taken.set.pCS... }
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/platform_api.h"
#include "shaders/scene_interface.h"

struct SceneSet {
    ID3D11ComputeShader* pCS[SCENE_COUNT] = {};
    std::vector<uint8_t> code[SCENE_COUNT];  // the compiler's output each shader was made from
};

// What one compile of the three entry points gave.
struct SceneCompileReport {
    bool compiled = false;
    std::string messages;                  // the compiler's text (errors, or warnings)
    double compileSeconds[SCENE_COUNT] = {};
    double pipelineSeconds[SCENE_COUNT] = {};  // 0 for a shader kept as it was
    bool remade[SCENE_COUNT] = {};
};

// Compiles P1, P2 and P3 of `source` (named `name` in messages) and makes a
// shader for each whose code differs from the one in `current`; the others
// are taken over from `current`. Nothing of `next` is made unless all compile.
SceneCompileReport CompileScenes(const std::string& source, const char* name, const SceneSet& current,
                                 SceneSet& next);

// A new set handed from the watch thread to the frame loop.
struct NewScenes {
    SceneSet set;
    SceneCompileReport report;
    double savedAt = 0;  // seconds (monotonic) at which the save was noticed
};

struct SceneWatch {
    std::string path;
    SceneSet good;   // the set last taken (owned by the watch thread once it runs)
    std::mutex lock;
    bool ready = false;          // `next` waits for the frame loop
    NewScenes next;
    std::string problem;         // the last failed save's first message line; "" once a save is taken
    std::thread thread;
};

// Reads `path`; false with one line in `error` when it cannot be read.
bool ReadSceneFile(const std::string& path, std::string& text, std::string& error);

// Starts the watch thread over `watch.path`, from the set `watch.good`.
void StartSceneWatch(SceneWatch& watch);

// Hands over a set the frame loop has not taken yet. The caller releases the
// shaders of the set it replaces that the new one does not share.
bool TakeNewScenes(SceneWatch& watch, NewScenes& taken);

// The first line of the compiler's text that reports an error (or its first
// line): what the window title shows.
std::string FirstErrorLine(const std::string& messages);

double SecondsNow();
