/*
 * Writes one picture through libpng, as colour indexes when a palette is given and as RGB
 * otherwise. A guard object owns the file and libpng's structures, so each return releases them,
 * including the one reached by libpng's error jump.
 */
#include "host/png_file.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexa {

namespace {

// The libpng structures go before the file, since they hold its pointer.
struct PngWriter {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

}  // namespace

bool writePngFile(const std::string& path, int width, int height, const uint8_t* palette,
                  const std::vector<uint8_t>& data, std::string& error) {
    const int colourType = palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB;
    const int bytesPerPixel = palette ? 1 : 3;
    PngWriter w;
    w.file = std::fopen(path.c_str(), "wb");
    if (!w.file) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    w.info = w.png ? png_create_info_struct(w.png) : nullptr;
    if (!w.info) {
        error = "cannot write " + path + ": out of memory";
        return false;
    }
    // An error in the libpng calls below jumps back here. The members of `w` are set before this
    // point and not changed after it, so they are still valid when the destructor runs.
    if (setjmp(png_jmpbuf(w.png))) {
        error = "cannot write " + path;
        return false;
    }
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; palette && i < 16; ++i) colours[i] = {palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2]};
    if (palette) png_set_PLTE(w.png, w.info, colours, 16);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; ++y)
        png_write_row(w.png, data.data() + static_cast<std::size_t>(y) * width * bytesPerPixel);
    png_write_end(w.png, w.info);
    // Brings out buffered write errors while they can still be reported.
    if (std::fflush(w.file) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vexa
