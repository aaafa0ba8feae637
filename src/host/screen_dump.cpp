#include "host/screen_dump.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

#include "machine/machine.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

constexpr int kW = GraphicsPlane::kWidth;
constexpr int kH = GraphicsPlane::kHeight;

// The text screen's eight colours; 0 is black whatever the palette says.
constexpr uint8_t kTextRgb[8][3] = {{0, 0, 0},   {0, 0, 255},   {255, 0, 0},   {255, 0, 255},
                                    {0, 255, 0}, {0, 255, 255}, {255, 255, 0}, {255, 255, 255}};

// A palette code's three 4-bit guns (red, green, blue from the top) as 8-bit ones.
struct Rgb {
    uint8_t red, green, blue;
};
Rgb rgbOf(uint16_t code) {
    auto gun = [code](int shift) { return static_cast<uint8_t>(((code >> shift) & 0xF) * 17); };
    return {gun(8), gun(4), gun(0)};
}

void drawPattern(std::vector<uint8_t>& rgb, int x0, int y0, const Glyph& glyph, int firstColumn, int columns,
                 const uint8_t* colour) {
    for (int row = 0; row < 16; ++row) {
        const uint16_t bits = glyph.rows[static_cast<std::size_t>(row)];
        for (int c = 0; c < columns; ++c) {
            if (!(bits & (0x8000u >> (firstColumn + c)))) continue;
            const int x = x0 + c, y = y0 + row;
            if (x < 0 || x >= kW || y < 0 || y >= kH) continue;
            uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kW + x) * 3];
            p[0] = colour[0];
            p[1] = colour[1];
            p[2] = colour[2];
        }
    }
}

struct PngWriter {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (file) std::fclose(file);
    }
};

bool writePng(const std::string& path, int width, int height, int colourType, const png_color* palette,
              const std::vector<uint8_t>& data, int bytesPerPixel, std::string& error) {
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
    if (setjmp(png_jmpbuf(w.png))) {
        error = "cannot write " + path;
        return false;
    }
    png_init_io(w.png, w.file);
    png_set_IHDR(w.png, w.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) png_set_PLTE(w.png, w.info, palette, 16);
    png_write_info(w.png, w.info);
    for (int y = 0; y < height; ++y)
        png_write_row(w.png, data.data() + static_cast<std::size_t>(y) * width * bytesPerPixel);
    png_write_end(w.png, w.info);
    if (std::fflush(w.file) != 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

std::vector<uint8_t> renderScreen(const ScreenView& screen) {
    std::vector<uint8_t> rgb;
    renderScreen(screen, rgb);
    return rgb;
}

void renderScreen(const ScreenView& screen, std::vector<uint8_t>& rgb) {
    const GraphicsPlane& plane = screen.plane();
    rgb.resize(static_cast<std::size_t>(kW) * kH * 3);
    for (std::size_t i = 0; i < plane.pixels().size(); ++i) {
        const Rgb colour = rgbOf(plane.palette()[plane.pixels()[i]]);
        rgb[i * 3 + 0] = colour.red;
        rgb[i * 3 + 1] = colour.green;
        rgb[i * 3 + 2] = colour.blue;
    }
    const TextScreen& text = screen.text();
    const CharGenerator& generator = screen.generator();
    for (int line = 0; line < TextScreen::kLines; ++line) {
        for (int col = 0; col < TextScreen::kColumns; ++col) {
            const TextScreen::Cell& cell = text.at(line, col);
            if (cell.byte == 0) continue;
            const uint8_t* colour = kTextRgb[cell.colour & 7];
            const int x = col * 8, y = line * 16;
            if (cell.half == TextScreen::Cell::kSingle) {
                drawPattern(rgb, x, y, generator.halfWidth(cell.byte), 0, 8, colour);
            } else {
                // Each half draws its own eight columns, so a half whose
                // partner was overwritten still shows what it holds.
                const bool left = cell.half == TextScreen::Cell::kLeft;
                const uint16_t jis = left ? sjisToJis(cell.byte, cell.other) : sjisToJis(cell.other, cell.byte);
                drawPattern(rgb, x, y, generator.cell(jis), left ? 0 : 8, 8, colour);
            }
        }
    }
}

bool writeRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error) {
    return writePng(path, width, height, PNG_COLOR_TYPE_RGB, nullptr, rgb, 3, error);
}

bool writeShot(const ScreenView& screen, const std::string& path, std::string& error) {
    return writeRgbPng(path, kW, kH, renderScreen(screen), error);
}

bool writePlane(const ScreenView& screen, const std::string& path, std::string& error) {
    png_color palette[16];
    for (int i = 0; i < 16; ++i) {
        const Rgb colour = rgbOf(screen.plane().palette()[static_cast<std::size_t>(i)]);
        palette[i] = {colour.red, colour.green, colour.blue};
    }
    return writePng(path, kW, kH, PNG_COLOR_TYPE_PALETTE, palette, screen.plane().pixels(), 1, error);
}

bool writeText(const ScreenView& screen, const std::string& path, std::string& error) {
    std::ofstream out(path, std::ios::binary);
    for (int line = 0; line < TextScreen::kLines && out; ++line) {
        std::string utf8 = cp932ToUtf8(screen.text().lineBytes(line));
        utf8.erase(utf8.find_last_not_of(' ') + 1);
        out << utf8 << '\n';
    }
    out.flush();
    if (!out) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vexa
