// shaders_render.cpp - see shaders_render.h.
#include "tests/shaders_render.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "host/frame_update.h"
#include "platform/gpu.h"
#include "platform/hlsl_compile.h"
#include "shaders/scene_source.h"

// Draws scene frames off screen and saves them as PNG. A successful open supplies the device that
// pipelines and frames use, and the index a pipeline gets belongs to that device. Drawing and
// reading back happen in one call, so the caller is left with plain pixels that write_png takes
// without any device. Failures come back as false, -1 or an empty vector.
bool scene_render_open(SceneRender& render, int width, int height, std::string& error) {
    render.gpu = GpuCreate({width, height, nullptr, false}, error);
    if (!render.gpu) return false;
    render.width = width;
    render.height = height;
    return true;
}

void scene_render_close(SceneRender& render) {
    GpuDestroy(render.gpu);
    render = SceneRender{};
}

int scene_render_pipeline(SceneRender& render, const char* entry, const std::string& appended,
                          std::string& error) {
    // SceneSourceLength counts the terminating zero; the appended text goes before it.
    std::string text(SceneSource, SceneSourceLength - 1);
    text += appended;
    std::vector<uint32_t> spirv;
    std::string messages;
    // The size passed is one more than the string's length, so it takes in the terminating zero
    // again, as SceneSourceLength does.
    if (!HlslCompile(text.c_str(), text.size() + 1, entry, "cs_5_0", false, spirv, messages)) {
        error = std::string("compiling ") + entry + ": " + messages;
        return -1;
    }
    return GpuCreatePipeline(render.gpu, spirv.data(), spirv.size(), entry, error);
}

std::vector<uint8_t> scene_render_frame(SceneRender& render, int pipeline, const SceneFrame& frame,
                                        uint32_t clearRgba) {
    FrameConstants constants{};
    constants.t = frame.t;
    constants.x = frame.x != 0 ? frame.x : static_cast<float>(render.width);
    constants.y = frame.y != 0 ? frame.y : static_cast<float>(render.height);
    constants.e = frame.e;
    constants.ee = frame.ee;
    std::string error;
    std::vector<uint8_t> rgba(static_cast<size_t>(render.width) * render.height * 4);
    GpuSetConstants(render.gpu, constants);
    // The || chain stops at the first failure, so nothing is dispatched onto an uncleared image.
    // The divisions round down: with 16-pixel tiles, a width of 100 gives 6 tiles, and the last 4
    // columns keep the clear colour.
    if (!GpuClear(render.gpu, clearRgba, error) ||
        !GpuDispatch(render.gpu, pipeline, static_cast<uint32_t>(render.width / SCENE_TILE_SIZE),
                     static_cast<uint32_t>(render.height / SCENE_TILE_SIZE), 1, error) ||
        !GpuReadBack(render.gpu, rgba.data(), error))
        rgba.clear();
    return rgba;
}

bool write_png(const char* path, const uint8_t* rgba, int width, int height, std::string& error) {
    FILE* file = std::fopen(path, "wb");
    if (!file) {
        error = std::string("cannot open ") + path + " for writing: " + std::strerror(errno);
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // With no error handler given, libpng reports errors by jumping back to this setjmp, so a
    // failure in any later png call also ends in this branch, which frees both structs and closes
    // the file.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        error = std::string("libpng failed writing ") + path;
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Set after the header is written: the file stays RGB while each row passed in has 4 bytes per
    // pixel.
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // drop alpha: the screen does not show it
    for (int row = 0; row < height; ++row)
        png_write_row(png, rgba + static_cast<size_t>(row) * width * 4);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show only here.
    if (std::fclose(file) != 0) {
        error = std::string("cannot finish writing ") + path;
        return false;
    }
    return true;
}
