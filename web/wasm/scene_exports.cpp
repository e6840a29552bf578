// scene_exports.cpp - the scenes as the native programs know them
// (shaders/scene_interface.h), for the page's renderer: how many there are,
// their entry points, the tile each thread group covers and the size of the
// constant block.
#include <emscripten/emscripten.h>

#include "shaders/scene_interface.h"

extern "C" {

EMSCRIPTEN_KEEPALIVE int SceneCount() { return SCENE_COUNT; }
// Scene `scene`'s entry point, zero-terminated; null for no such scene.
EMSCRIPTEN_KEEPALIVE const char* SceneEntryPoint(int scene) {
    return scene >= 0 && scene < SCENE_COUNT ? SCENE_ENTRY_POINTS[scene] : nullptr;
}
EMSCRIPTEN_KEEPALIVE int SceneTileSize() { return SCENE_TILE_SIZE; }
EMSCRIPTEN_KEEPALIVE int SceneConstantBytes() { return static_cast<int>(sizeof(FrameConstants)); }

}  // extern "C"
