// gpu.h - compute and present on Vulkan: the one small module under both the
// Direct3D 11 stand-in and the capture tool.
//
// One device (a GPU where there is one, else Mesa's CPU driver), one RGBA8
// storage image of width x height (the back buffer), one 32-byte constant
// buffer, compute pipelines made from SPIR-V, and, with a window, a swap chain
// that Present blits the storage image into.
//
// Binding contract of every pipeline (the HLSL compile stand-in produces it):
//   set 0, binding 0: uniform buffer, the 32-byte constant block
//   set 0, binding 1: storage image, rgba8 back buffer
//
//     std::string error;
//     Gpu* gpu = gpu_create({320, 192, nullptr, false}, error);
//     int p = gpu_create_pipeline(gpu, spirv.data(), spirv.size(), "P1", error);
//     gpu_set_constants(gpu, &constants);
//     gpu_dispatch(gpu, p, 320 / 16, 192 / 16, 1);
//     gpu_read_back(gpu, pixels);            // or gpu_present(gpu, 0)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SDL_Window;
struct Gpu;

struct GpuDesc {
    int width;           // storage image size in pixels
    int height;
    SDL_Window* window;  // null: headless, no swap chain, no present; else made
                         // with SDL_WINDOW_VULKAN, as SDL requires for its surface
    bool validation;     // ask for the validation layer where it is installed
};

// Creates the device and its objects. Returns null and a one-line reason on failure.
Gpu* gpu_create(const GpuDesc& desc, std::string& error);
void gpu_destroy(Gpu* gpu);

// Name of the physical device in use, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
const char* gpu_device_name(const Gpu* gpu);
// Largest width or height a storage image may have on this device.
uint32_t gpu_max_image_dimension(const Gpu* gpu);

// Makes a compute pipeline from SPIR-V with the given entry point. The pipeline
// is fully compiled when this returns (drivers that compile lazily are made to
// compile now), so the first dispatch does not stall. Returns its index, or -1
// with a reason.
int gpu_create_pipeline(Gpu* gpu, const uint32_t* spirv, size_t wordCount, const char* entry,
                        std::string& error);

// Copies 32 bytes into the constant buffer used by the next dispatch.
void gpu_set_constants(Gpu* gpu, const void* constants32);

// Runs pipeline `pipeline` over groupsX x groupsY x groupsZ groups and waits for it.
void gpu_dispatch(Gpu* gpu, int pipeline, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ);

// Fills the storage image with one RGBA8 value (tests use it to see unwritten
// pixels): the 32-bit value as the four bytes lie in memory, red in the low byte.
void gpu_clear(Gpu* gpu, uint32_t rgba);

// Copies the storage image to `rgba` (width * height * 4 bytes, rows top first).
bool gpu_read_back(Gpu* gpu, uint8_t* rgba);

// Blits the storage image into the window's next swap-chain image (scaled to the
// window) and presents it; syncInterval 0 does not wait for the vertical blank.
// Returns false when presenting failed (no window, surface lost).
bool gpu_present(Gpu* gpu, int syncInterval);

// Switches the window to desktop full screen (or back).
void gpu_set_fullscreen(Gpu* gpu, bool fullscreen);
