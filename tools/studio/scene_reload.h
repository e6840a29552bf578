// scene_reload.h - the three scene shaders compiled from a scene file, at
// start and again after each save: all three or none, and a new shader only
// for an entry point whose compiled code changed (one new pipeline for a
// change to one scene).
//
//     SceneSet set, next;
//     CompileSceneFile("my.hlsl", SceneSet{}, set);   // at start
//     CompileSceneFile("my.hlsl", set, next);         // after a save: unchanged shaders shared
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/platform_api.h"
#include "shaders/scene_interface.h"

struct SceneSet {
    ID3D11ComputeShader* pCS[SCENE_COUNT] = {};
    std::vector<uint8_t> code[SCENE_COUNT];  // the compiler's output each shader was made from
};

// What one compile of the three entry points gave.
struct SceneCompileReport {
    bool readable = false;  // the source could be read (always, for source in memory)
    bool compiled = false;
    std::string messages;                  // the compiler's text (errors, or warnings)
    double compileSeconds[SCENE_COUNT] = {};
    double pipelineSeconds[SCENE_COUNT] = {};  // 0 for a shader kept as it was
    bool remade[SCENE_COUNT] = {};
    double trialSeconds = 0;  // a scene file's trial in a child, compile included (0 where none ran)
};

// Compiles P1, P2 and P3 of `source` (named `name` in messages) and makes a
// shader for each whose code differs from the one in `current`; the others
// are taken over from `current`. `next` is set only when all compile.
SceneCompileReport CompileScenes(const std::string& source, const char* name, const SceneSet& current,
                                 SceneSet& next);

// CompileScenes over the file at `path`; one line in `messages` when it cannot be read.
// On Linux the file's entry points are compiled and tried in a child process
// first (tools/scenes/scene_trial.h), and the shaders made of the code it sends
// back: a file that would crash the compiler or the driver, or take them
// gigabytes or minutes, is refused with one line naming the file and why.
SceneCompileReport CompileSceneFile(const std::string& path, const SceneSet& current, SceneSet& next);

// "tried in 1.20 s; P1 compiled in 0.02 s, pipeline 0.35 s; P2 compiled in 0.02 s, unchanged; ...".
std::string CompileTimes(const SceneCompileReport& report);

// The first line of the compiler's text that reports an error (or its first
// line): what the window title shows.
std::string FirstErrorLine(const std::string& messages);

double SecondsNow();
