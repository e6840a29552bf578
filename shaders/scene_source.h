// scene_source.h - the scenes' HLSL text (shaders/scenes.hlsl), embedded into the
// binaries at build time as one zero-terminated string.
#pragma once

#include <cstddef>

extern const char SceneSource[];
extern const size_t SceneSourceLength;  // counts the terminating zero
