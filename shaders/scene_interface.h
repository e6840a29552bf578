// scene_interface.h - what the scene shaders and the programs that run them
// agree on: the constant block, the entry points and the thread-group tile.
//
// scenes.hlsl opens with `float t,x,y,e,ee;`: five floats at global scope,
// which the compiler packs into one constant block from offset 0. The host
// uploads FrameConstants whole every frame, so its layout must match exactly.
//
//     FrameConstants constants = {};
//     constants.x = float(width);
//     constants.y = float(height);
//     // each frame: t, e and ee from the frame update, then upload all of it;
//     // dispatch width / SCENE_TILE_SIZE by height / SCENE_TILE_SIZE groups.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The three scenes, in the order of their shader index.
constexpr int SCENE_COUNT = 3;
constexpr const char* SCENE_ENTRY_POINTS[SCENE_COUNT] = {"P1", "P2", "P3"};

// Every entry point runs [numthreads(16,16,1)]: one thread per pixel of a
// 16 x 16 tile, one group per whole tile.
constexpr int SCENE_TILE_SIZE = 16;
