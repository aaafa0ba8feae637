// The machine's character generator: the 16 x 16 patterns of JIS X 0208 and
// the 8 x 16 half-width patterns, as the PC-98's generator holds them, from
// the Shinonome 16-dot fonts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace vexa {

// One cell's pattern: rows top to bottom, bit 15 the leftmost pixel.
struct Glyph {
    uint8_t width = 16;  // 16 for a full-width cell, 8 for a half-width one
    std::array<uint16_t, 16> rows{};
};

class CharGenerator {
public:
    virtual ~CharGenerator() = default;
    // The pattern of a JIS cell code (row byte << 8 | column byte). The
    // half-width codes that one-byte characters map to come out 8 wide; a
    // code the fonts lack gives an empty pattern of its width. A pattern
    // handed out stays valid as long as the generator.
    virtual const Glyph& cell(uint16_t jisCode) const = 0;
    // The half-width pattern of a one-byte character (JIS X 0201, so 0x5C is
    // the yen sign), as the text screen shows it.
    virtual const Glyph& halfWidth(uint8_t byte) const = 0;
};

// The generator of the Shinonome patterns, a table made from the fonts when
// the program was built: it reads no file.
std::unique_ptr<CharGenerator> openShinonomeGenerator();

// A generator with no patterns at all (every cell empty), for tests that look
// only at the colour of cells, not at their strokes.
std::unique_ptr<CharGenerator> blankGenerator();

}  // namespace vexa
