// shaders_render.h - renders the scene shaders headless into memory, for the
// scene tests, the still tool and the scene benchmark.
//
// The scene text is compiled as it is embedded in the program, optionally with
// more text appended (tests add their own entry points that way). Frames are
// rendered on whatever device the Vulkan module picks (Mesa's CPU driver where
// there is no GPU) and read back as RGBA8, rows top first.
//
//     SceneRender render;
//     std::string error;
//     if (!scene_render_open(render, 64, 48, error)) { ... }
//     int p1 = scene_render_pipeline(render, "P1", "", error);
//     std::vector<uint8_t> rgba = scene_render_frame(render, p1, {10, 0.5f, 0});
//     scene_render_close(render);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Gpu;

struct SceneRender {
    Gpu* gpu = nullptr;
    int width = 0;   // storage image size in pixels
    int height = 0;
};

// The values a frame is drawn with; x and y (the screen size the shader maps
// pixels with) default to the image size when left at 0.
struct SceneFrame {
    float t = 0;
    float e = 0;
    float ee = 0;
    float x = 0;
    float y = 0;
};

bool scene_render_open(SceneRender& render, int width, int height, std::string& error);
void scene_render_close(SceneRender& render);

// Compiles `entry` from the scene text followed by `appended`. Returns the
// pipeline index, or -1 with the compiler's messages in `error`.
int scene_render_pipeline(SceneRender& render, const char* entry, const std::string& appended,
                          std::string& error);

// Clears the image to `clearRgba` (bytes r, g, b, a in memory order), runs
// `pipeline` over whole 16x16 tiles of the image, as the frame loop does, and
// returns the image.
std::vector<uint8_t> scene_render_frame(SceneRender& render, int pipeline, const SceneFrame& frame,
                                        uint32_t clearRgba = 0);

// Writes RGBA8 pixels as an RGB PNG file (alpha is dropped, as on screen). Returns false with a reason on failure.
bool write_png(const char* path, const uint8_t* rgba, int width, int height, std::string& error);
