// scene_file.h - the scenes' HLSL as a file: the built-in text written out as
// a starting point, and an edited one read back to render in its place.
//
//     capture --export-scenes my.hlsl                   // WriteBuiltInScenes
//     capture --scenes my.hlsl --still 95 -o p.png      // LoadSceneFile
//
// Whether the text compiles is the scene renderer's to say, with the
// compiler's messages.
#pragma once

#include <string>

// Most bytes a scene file may hold: far more than any scene needs.
constexpr size_t SCENE_FILE_MAX_BYTES = 1 << 20;

// Reads `path` into `source`. Fails with one line: "scene file x.hlsl: ...".
bool LoadSceneFile(const std::string& path, std::string& source, std::string& error);

// Writes the built-in scenes' HLSL to `path`, whole or not at all.
bool WriteBuiltInScenes(const std::string& path, std::string& error);
