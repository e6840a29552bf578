// gpu.h - compute and present on Vulkan: the one small module under both the
// Direct3D 11 stand-in and the capture tool.
//
// One device (a GPU where there is one, else Mesa's CPU driver), one RGBA8
// storage image of width x height (the back buffer), one block of constants,
// compute pipelines made from SPIR-V, and, with a window, a swap chain that
// Present blits the storage image into.
//
// Binding contract of every pipeline (the HLSL compile stand-in produces it),
// set 0: the constants at GPU_CONSTANTS_BINDING, the back buffer at GPU_IMAGE_BINDING.
//
//     std::string error;
//     Gpu* gpu = GpuCreate({320, 192, nullptr, false}, error);
//     int p = GpuCreatePipeline(gpu, spirv.data(), spirv.size(), "P1", error);
//     GpuSetConstants(gpu, &constants, sizeof constants);
//     GpuDispatch(gpu, p, 320 / 16, 192 / 16, 1, error);
//     GpuReadBack(gpu, pixels, error);          // or GpuPresent(gpu, 0, error)
//
// Errors: every call that can fail returns false (null for GpuCreate, -1 for
// GpuCreatePipeline) and puts one line saying why into `error`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct SDL_Window;
struct Gpu;

// Set 0 of every pipeline: a uniform buffer of the constants, and the back
// buffer as an rgba8 storage image.
constexpr uint32_t GPU_CONSTANTS_BINDING = 0;
constexpr uint32_t GPU_IMAGE_BINDING = 1;
// The constants' block: the frame constants a host uploads whole (32 bytes:
// float t, x, y, e, ee and three spare words).
constexpr size_t GPU_CONSTANT_BYTES = 32;

struct GpuDesc {
    int width;           // storage image size in pixels
    int height;
    SDL_Window* window;  // null: headless, no swap chain, no present; else made
                         // with SDL_WINDOW_VULKAN, as SDL requires for its surface
    bool validation;     // use the validation layer where it is installed (also
                         // when VK_INSTANCE_LAYERS names it); each of its
                         // messages is printed to stderr on one line and counted
    // Called about every 50 ms while a call of the thread that made the device
    // waits for it (a window's owner reads its events there). May end the process.
    void (*whileWaiting)() = nullptr;
    // Asked about every 50 ms while any call waits for the device, on whichever
    // thread waits. True abandons the wait: the call fails, the device goes on
    // with the work, and from then on every call fails at once and GpuDestroy
    // leaves the device to the end of the process, which should come soon. For
    // a tool that ends on a stop rather than wait out a long frame.
    bool (*abandonWait)() = nullptr;
};

// Creates the device and its objects; with a window, also its first swap chain,
// so a window the back buffer cannot be shown in fails here.
Gpu* GpuCreate(const GpuDesc& desc, std::string& error);
// Frees the device once its work is done; a device whose wait was abandoned is
// left as it is (its work may still run), for the process's end to free.
void GpuDestroy(Gpu* gpu);

// Name of the physical device in use, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
const char* GpuDeviceName(const Gpu* gpu);
// Messages the validation layer has sent since GpuCreate (0 without the layer).
uint32_t GpuValidationMessages(const Gpu* gpu);

// Makes a compute pipeline from SPIR-V with the given entry point. The pipeline
// is fully compiled when this returns (drivers that compile lazily are made to
// compile now), so the first dispatch does not stall. Returns its index. May be
// called on another thread while the device's own thread draws and presents;
// the other calls belong to the thread that made the device.
int GpuCreatePipeline(Gpu* gpu, const uint32_t* spirv, size_t wordCount, const char* entry,
                      std::string& error);

// Destroys pipeline `pipeline`; its index is not used again. A dispatch of it
// then fails. Call it once no dispatch of the pipeline is wanted any more.
void GpuDestroyPipeline(Gpu* gpu, int pipeline);

// Sets the constants used by the next dispatch: `bytes` (at most
// GPU_CONSTANT_BYTES) from `block`, and zero after them.
void GpuSetConstants(Gpu* gpu, const void* block, size_t bytes);

// Runs pipeline `pipeline` over groupsX x groupsY x groupsZ groups and waits for it.
bool GpuDispatch(Gpu* gpu, int pipeline, uint32_t groupsX, uint32_t groupsY, uint32_t groupsZ,
                 std::string& error);

// Fills the storage image with one RGBA8 value (tests use it to see unwritten
// pixels): the 32-bit value as the four bytes lie in memory, red in the low byte.
bool GpuClear(Gpu* gpu, uint32_t rgba, std::string& error);

// Copies the storage image to `rgba` (width * height * 4 bytes, rows top first).
bool GpuReadBack(Gpu* gpu, uint8_t* rgba, std::string& error);

// Shows the storage image in the window: scaled to fit it with its aspect ratio
// kept, centred, with black bars where the shapes differ. syncInterval 0 does
// not wait for the vertical blank. A window that changed size gets a new swap
// chain first; a window with no area shows nothing and is not a failure.
bool GpuPresent(Gpu* gpu, int syncInterval, std::string& error);
