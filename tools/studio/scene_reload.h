// scene_reload.h - the three scene shaders compiled from a scene file, at
// start and again after each save.
//
// A save is taken only when all three entry points compile; otherwise the
// compiler's messages name the file and line, and the shaders already in use
// stay. An entry point whose compiled code is the same as before keeps its
// shader, so a change to one scene makes one new pipeline.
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
    bool compiled = false;
    std::string messages;                  // the compiler's text (errors, or warnings)
    double compileSeconds[SCENE_COUNT] = {};
    double pipelineSeconds[SCENE_COUNT] = {};  // 0 for a shader kept as it was
    bool remade[SCENE_COUNT] = {};
};

// Compiles P1, P2 and P3 of `source` (named `name` in messages) and makes a
// shader for each whose code differs from the one in `current`; the others
// are taken over from `current`. `next` is set only when all compile.
SceneCompileReport CompileScenes(const std::string& source, const char* name, const SceneSet& current,
                                 SceneSet& next);

// Reads `path`; false with one line in `error` when it cannot be read.
bool ReadSceneFile(const std::string& path, std::string& text, std::string& error);

// "P1 compiled in 0.02 s, pipeline 0.35 s; P2 compiled in 0.02 s, unchanged; ...".
std::string CompileTimes(const SceneCompileReport& report);

// The first line of the compiler's text that reports an error (or its first
// line): what the window title shows.
std::string FirstErrorLine(const std::string& messages);

double SecondsNow();
