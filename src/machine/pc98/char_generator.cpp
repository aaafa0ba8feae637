/*
 * Answers each request for a pattern with a reference to static data, so nothing is copied or
 * allocated. A JIS code is first tested for being half-width: such a code is turned back into its
 * one-byte character and looked up by that, and other codes go through a grid index. Codes without
 * a pattern share two empty glyphs.
 */
#include "machine/pc98/char_generator.h"

#include "machine/pc98/shinonome_patterns.h"

namespace vexa {

namespace {

// Rows 0x29 to 0x2B hold the half-width cells that one-byte characters are
// mapped to, and 0x287E is the half-width space.
bool isHalfWidthCell(uint16_t jisCode) {
    const int row = jisCode >> 8;
    return jisCode == 0x287E || (row >= 0x29 && row <= 0x2B);
}

// The one-byte character whose pattern a half-width cell shows, or -1.
int byteOfHalfWidthCell(uint16_t jisCode) {
    const int row = jisCode >> 8;
    const int column = jisCode & 0xFF;
    if (jisCode == 0x287E) return 0x20;
    if (row == 0x29 && column >= 0x21 && column <= 0x7E) return column;
    // Column 0x21 gives byte 0xA1 and 0x5F gives 0xDF. Row 0x2B matches no case here and ends as
    // -1, which cell() shows as an empty 8-wide glyph.
    if (row == 0x2A && column >= 0x21 && column <= 0x5F) return column + 0x80;
    return -1;
}

const Glyph& emptyGlyph(int width) {
    static const Glyph full{16, {}};
    static const Glyph half{8, {}};
    return width == 8 ? half : full;
}

class ShinonomeGenerator : public CharGenerator {
public:
    const Glyph& cell(uint16_t jisCode) const override {
        if (isHalfWidthCell(jisCode)) {
            const int byte = byteOfHalfWidthCell(jisCode);
            return byte < 0 ? emptyGlyph(8) : halfWidth(static_cast<uint8_t>(byte));
        }
        const int row = (jisCode >> 8) - shinonome::kGridFirst;
        const int column = (jisCode & 0xFF) - shinonome::kGridFirst;
        // Checked before the lookup, since a column past the grid would otherwise index into a
        // neighbouring row.
        if (row < 0 || row >= shinonome::kGridSize || column < 0 || column >= shinonome::kGridSize)
            return emptyGlyph(16);
        return shinonome::kCellPatterns[shinonome::kCellIndex[row * shinonome::kGridSize + column]];
    }

    const Glyph& halfWidth(uint8_t byte) const override { return shinonome::kHalfWidthPatterns[byte]; }
};

class BlankGenerator : public CharGenerator {
public:
    const Glyph& cell(uint16_t jisCode) const override { return emptyGlyph(isHalfWidthCell(jisCode) ? 8 : 16); }
    const Glyph& halfWidth(uint8_t) const override { return emptyGlyph(8); }
};

}  // namespace

std::unique_ptr<CharGenerator> openShinonomeGenerator() { return std::make_unique<ShinonomeGenerator>(); }

std::unique_ptr<CharGenerator> blankGenerator() { return std::make_unique<BlankGenerator>(); }

}  // namespace vexa
