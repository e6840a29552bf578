/*
 * Writes and reads 8-bit RGB pictures through libpng's simplified API, where one png_image carries
 * the size, the format and the error text. Writing goes to a stream the caller has opened and
 * still has to commit, while reading opens the path itself and sizes the caller's buffer.
 */
#include "tools/scenes/png_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "base/exit_status.h"

bool WritePng(std::FILE* file, const std::string& name, const uint8_t* rgb, int width, int height,
              std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // libpng says only "Write Error" when the file refuses bytes; errno says why.
    errno = 0;
    // The first 0 says the samples are 8-bit already, the second that rows follow each other
    // without gaps.
    if (!png_image_write_to_stdio(&image, file, 0, rgb, 0, nullptr)) {
        return Refuse(error, "cannot write '" + name + "': " +
                                 (errno != 0 ? std::strerror(errno) : image.message));
    }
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
    // Set between the two read calls: it makes libpng convert to RGB and lets PNG_IMAGE_SIZE count
    // three bytes a pixel, so 10x4 pixels need 120.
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
