// scene_renderer.h - the demo's three scenes rendered headless into RGB pictures.
//
// Compiles P1, P2 and P3 from the embedded scene source and runs them on the
// graphics layer without a window. The scenes cover whole 16 x 16 tiles, so a
// side that is not a multiple of 16 is rendered padded up to the next one and
// cropped back: the picture is what a window of that size shows, with no
// unwritten edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/frame_update.h"

struct Gpu;

struct SceneRenderer {
    Gpu* gpu;
    int pipelines[3];  // P1, P2, P3
    int width;         // picture size
    int height;
    int paddedWidth;   // rendered size, multiples of 16
    int paddedHeight;
    std::vector<uint8_t> rgba;  // read-back of the padded image
};

// Returns false with a reason (no device, a scene that does not compile).
bool CreateSceneRenderer(SceneRenderer& renderer, int width, int height, std::string& error);
void DestroySceneRenderer(SceneRenderer& renderer);

// Renders scene `scene` (0..2) with `constants` (x and y are the picture size)
// into `rgb`, width * height * 3 bytes, rows top first. Alpha, which no display
// shows, is dropped.
bool RenderScene(SceneRenderer& renderer, const FrameConstants& constants, int scene,
                 uint8_t* rgb, std::string& error);

// The device in use, for the log.
const char* SceneRendererDevice(const SceneRenderer& renderer);
