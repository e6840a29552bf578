// scene_interface.h - what the scene shaders and the programs that run them
// agree on: the scenes, the constant block and the thread-group tile.
//
// SCENES is the one list of the scenes, in the order of their shader index:
// intro, capture, scene-still, studio and the page (which reads it from the
// frame clock's WebAssembly module) count them, name them and pick them from
// here. A new scene is a row here and its entry point in scenes.hlsl and in
// the page's scenes.wgsl.
//
// scenes.hlsl opens with `float t,x,y,e,ee;`: five floats at global scope,
// which the compiler packs into one constant block from offset 0. The host
// uploads FrameConstants whole every frame, so its layout must match exactly.
//
//     FrameConstants constants = {};
//     constants.x = float(width);
//     constants.y = float(height);
//     // each frame: t, e and ee from the frame update, then upload all of it;
//     // dispatch width / SCENE_TILE_SIZE by height / SCENE_TILE_SIZE groups
//     // of SCENE_ENTRY_POINTS[scene].
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// X(entry point, what it shows). The demo shows them in this order, a new one
// every UNITS_PER_SCENE units of the music time, and starts over after the last.
#define SCENES(X)                                     \
    X(P1, "glowing tubes among pillars")              \
    X(P2, "spoked rings in a hexagonal tunnel")       \
    X(P3, "a saucer over a flooded canyon")

#define SCENE_ROW_COUNT(...) +1
constexpr int SCENE_COUNT = 0 SCENES(SCENE_ROW_COUNT);
#undef SCENE_ROW_COUNT

#define SCENE_ROW_ENTRY_POINT(entry, ...) #entry,
constexpr const char* SCENE_ENTRY_POINTS[SCENE_COUNT] = {SCENES(SCENE_ROW_ENTRY_POINT)};
#undef SCENE_ROW_ENTRY_POINT

// The scene index of entry point `entry` ("P2" -> 1), or -1 for none.
inline int SceneIndexOf(const char* entry) {
    for (int i = 0; i < SCENE_COUNT; ++i)
        if (std::strcmp(SCENE_ENTRY_POINTS[i], entry) == 0) return i;
    return -1;
}

// A scene plays for 6 units of the music time T (64 ticks each), about 30 s.
constexpr int UNITS_PER_SCENE = 6;

// Every entry point runs [numthreads(16,16,1)]: one thread per pixel of a
// 16 x 16 tile, one group per whole tile.
constexpr int SCENE_TILE_SIZE = 16;

struct FrameConstants {
    float t;            // scene time, 10 * T
    float x;            // width in pixels
    float y;            // height in pixels
    float e;            // music phase: 0.1 * integral of instrument 4's level over T
    float ee;           // flash value: 1 on instrument 5's peaks, decays to 0
    uint32_t spare[3];  // read by no shader; zero
};
static_assert(offsetof(FrameConstants, t) == 0 && offsetof(FrameConstants, x) == 4 &&
                  offsetof(FrameConstants, y) == 8 && offsetof(FrameConstants, e) == 12 &&
                  offsetof(FrameConstants, ee) == 16,
              "the shaders read t, x, y, e, ee packed from offset 0");
static_assert(sizeof(FrameConstants) == 32, "the constant buffer is 32 bytes, uploaded whole");
