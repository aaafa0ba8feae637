/*
 * Saves what the screen shows in three forms: a picture of graphics and text together, the
 * graphics plane alone with its palette, and the text alone as UTF-8 lines. The combined picture
 * is built in memory, the plane first and the text cells over it, and that order is what puts text
 * in front. Both pictures end in writePngFile, while the text goes straight to a stream. The
 * screen itself is only read.
 */
#include "host/screen_dump.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "host/host_path.h"
#include "host/png_file.h"
#include "machine/front_end.h"
#include "machine/pc98/char_generator.h"
#include "machine/pc98/graphics_plane.h"
#include "machine/pc98/text_screen.h"
#include "machine/sjis.h"
#include "sjis_text.h"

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
// Multiplying by 17 spreads 0 to 15 evenly over 0 to 255. Code 0x0F8 gives red 0, green 15 * 17 =
// 255 and blue 8 * 17 = 136; bits above the low twelve are ignored.
Rgb rgbOf(uint16_t code) {
    auto gun = [code](int shift) { return static_cast<uint8_t>(((code >> shift) & 0xF) * 17); };
    return {gun(8), gun(4), gun(0)};
}

// Paints only the set bits of a glyph, so the graphics show through the rest. firstColumn picks
// the part of the 16-bit row to draw, counted from its top bit.
void drawPattern(std::vector<uint8_t>& rgb, int x0, int y0, const Glyph& glyph, int firstColumn, int columns,
                 const uint8_t* colour) {
    for (int row = 0; row < 16; ++row) {
        const uint16_t bits = glyph.rows[static_cast<std::size_t>(row)];
        for (int c = 0; c < columns; ++c) {
            // With firstColumn 8, c = 0 tests 0x0080, the first column of a right half.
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

}  // namespace

std::vector<uint8_t> renderScreen(const ScreenView& screen) {
    std::vector<uint8_t> rgb;
    renderScreen(screen, rgb);
    return rgb;
}

// A caller that passes the same vector again spares a new allocation. Old contents need no
// clearing, since the plane is opaque and overwrites them.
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
            // A zero byte marks an empty cell, which leaves the graphics untouched.
            if (cell.byte == 0) continue;
            const uint8_t* colour = kTextRgb[cell.colour & 7];
            const int x = col * 8, y = line * 16;
            if (cell.half == TextScreen::Cell::kSingle) {
                drawPattern(rgb, x, y, generator.halfWidth(cell.byte), 0, 8, colour);
            } else {
                // Each half draws its own eight columns, so a half whose
                // partner was overwritten still shows what it holds.
                const bool left = cell.half == TextScreen::Cell::kLeft;
                // Either half rebuilds the same two-byte code, lead byte first: a left half holds
                // the lead byte itself, a right half finds it in other.
                const uint16_t jis = left ? sjisToJis(cell.byte, cell.other) : sjisToJis(cell.other, cell.byte);
                drawPattern(rgb, x, y, generator.cell(jis), left ? 0 : 8, 8, colour);
            }
        }
    }
}

bool writeRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb, std::string& error) {
    return writePngFile(path, width, height, nullptr, rgb, error);
}

bool writeShot(const ScreenView& screen, const std::string& path, std::string& error) {
    return writeRgbPng(path, kW, kH, renderScreen(screen), error);
}

// The pixels are written as palette indexes, not colours, so two entries of the same colour stay
// distinct in the file.
bool writePlane(const ScreenView& screen, const std::string& path, std::string& error) {
    uint8_t palette[16 * 3];
    for (int i = 0; i < 16; ++i) {
        const Rgb colour = rgbOf(screen.plane().palette()[static_cast<std::size_t>(i)]);
        palette[i * 3] = colour.red;
        palette[i * 3 + 1] = colour.green;
        palette[i * 3 + 2] = colour.blue;
    }
    return writePngFile(path, kW, kH, palette, screen.plane().pixels(), error);
}

bool writeText(const ScreenView& screen, const std::string& path, std::string& error) {
    std::ofstream out(hostPath(path), std::ios::binary);
    // A failed open or write makes the stream false, which ends the loop; the check after the
    // flush then reports it.
    for (int line = 0; line < TextScreen::kLines && out; ++line) {
        std::string utf8 = cp932ToUtf8(screen.text().lineBytes(line));
        // Cuts trailing blanks: in "AB  " the last other character is at 1, so the erase starts at
        // 2. On a line of blanks the search gives npos, and npos + 1 wraps to 0, which empties the
        // line.
        utf8.erase(utf8.find_last_not_of(' ') + 1);
        out << utf8 << '\n';
    }
    // Pushes out buffered bytes so that a late write error shows in the test below.
    out.flush();
    if (!out) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace vexa
