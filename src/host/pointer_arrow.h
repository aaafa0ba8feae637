// The machine's own pointer as the front ends draw it over the screen's
// picture, hot spot at the tip: 'X' black, '.' white, the rest transparent.
// Black and white stay visible on any of the palettes.
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

namespace vexa {

inline constexpr const char* kPointerArrow[] = {
    "X",          "XX",          "X.X",     "X..X",     "X...X",    "X....X",    "X.....X",   "X......X", "X.......X",
    "X........X", "X.....XXXXX", "X..X..X", "X.X X..X", "XX  X..X", "X    X..X", "     X..X", "      XX",
};

// Draws the arrow with its tip at x0, y0 into a picture of RGB triples (or,
// with `bytesPerPixel` 4, of RGBA quadruples whose alpha stays as it is).
inline void drawPointerArrow(std::vector<uint8_t>& picture, int width, int height, int x0, int y0,
                             int bytesPerPixel = 3) {
    for (int row = 0; row < static_cast<int>(std::size(kPointerArrow)); ++row) {
        for (int col = 0; kPointerArrow[row][col] != '\0'; ++col) {
            const char c = kPointerArrow[row][col];
            const int x = x0 + col, y = y0 + row;
            if (c == ' ' || x < 0 || x >= width || y < 0 || y >= height) continue;
            const uint8_t v = c == 'X' ? 0 : 255;
            uint8_t* p = &picture[(static_cast<std::size_t>(y) * width + x) * bytesPerPixel];
            p[0] = p[1] = p[2] = v;
        }
    }
}

}  // namespace vexa
