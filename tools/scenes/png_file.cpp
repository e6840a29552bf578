#include "tools/scenes/png_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "tools/scenes/failure.h"

namespace {

// libpng reports errors by longjmp; keep its message for the caller.
void OnPngError(png_structp png, png_const_charp message) {
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error"; this one says why.
void WriteToFile(png_structp png, png_bytep data, size_t size) {
    if (std::fwrite(data, 1, size, static_cast<FILE*>(png_get_io_ptr(png))) != size)
        png_error(png, std::strerror(errno));
}

// Everything libpng touches after setjmp lives here, out of the way of longjmp.
bool WriteRows(FILE* file, const uint8_t* rgb, int width, int height, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError,
                                              OnPngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return Refuse(error, "out of memory for the PNG writer");
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, file, WriteToFile, nullptr);  // flushed by WritePng
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        png_write_row(png, rgb + static_cast<size_t>(y) * 3 * width);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(std::FILE* file, const std::string& name, const uint8_t* rgb, int width, int height,
              std::string& error) {
    std::string why;
    if (!WriteRows(file, rgb, width, height, why))
        return Refuse(error, "cannot write '" + name + "': " + why);
    // Flushed here, so a full device is told while the name is at hand.
    if (std::fflush(file) != 0)
        return Refuse(error, "cannot write '" + name + "': " + std::strerror(errno));
    return true;
}

bool ReadPng(const std::string& path, std::vector<uint8_t>& rgb, int& width, int& height,
             std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return Refuse(error, "cannot read '" + path + "': " + image.message);
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return Refuse(error, "cannot read '" + path + "': " + image.message);
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    return true;
}
