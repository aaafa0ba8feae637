/*
 * Checks the glyphs a CharGenerator returns for two-byte cell codes and for single bytes: their
 * pixels, their widths, and blank cells where there is no pattern. The Shinonome tests share one
 * generator, so a glyph may already have been requested by an earlier test. The last test builds a
 * blank generator of its own and expects the same split between 8 and 16 pixels.
 */
#include "machine/pc98/char_generator.h"

#include <gtest/gtest.h>

#include <string>

namespace vexa {
namespace {

CharGenerator& shinonome() {
    // Built on the first call and kept until the program exits, so glyph references taken from it
    // can outlive a single test.
    static const auto generator = openShinonomeGenerator();
    return *generator;
}

bool isEmpty(const Glyph& glyph) {
    for (uint16_t row : glyph.rows) {
        if (row != 0) return false;
    }
    return true;
}

// Patterns as the Shinonome fonts draw them; they pin the bit order (bit 15
// leftmost), the vertical placement and the choice of the JIS X 0201 font.
TEST(CharGenerator, PatternsComeOutAsTheFontsDrawThem) {
    // An 8-pixel glyph sits in the high byte of its row: 0x8200 has bits 15 and 9 set, which are
    // columns 0 and 6.
    const Glyph& yen = shinonome().halfWidth(0x5C);
    EXPECT_EQ(yen.width, 8);
    EXPECT_EQ(yen.rows[0], 0x8200);  // #.....#.
    EXPECT_EQ(yen.rows[7], 0xFE00);  // #######.
    EXPECT_EQ(yen.rows[14], 0x0000);

    const Glyph& cross = shinonome().cell(0x2840);  // the box-drawing cross
    EXPECT_EQ(cross.width, 16);
    // 0x0180 sets bits 8 and 7, the two middle columns; row 7 is the full-width bar.
    for (int y = 0; y < 16; ++y) EXPECT_EQ(cross.rows[y], y == 7 ? 0xFFFF : 0x0180) << "row " << y;
}

TEST(CharGenerator, HalfWidthCellsShowTheirOneByteCharacters) {
    struct Case {
        uint16_t code;
        uint8_t byte;
    };
    // Row 0x29 carries the byte as its low half; row 0x2A needs 0x80 added, so 0x2A21 pairs with
    // 0xA1.
    for (const Case c : {Case{0x2921, 0x21}, Case{0x2941, 0x41}, Case{0x295C, 0x5C}, Case{0x297E, 0x7E},
                         Case{0x2A21, 0xA1}, Case{0x2A31, 0xB1}, Case{0x2A5F, 0xDF}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "cell 0x" << c.code);
        const Glyph& cell = shinonome().cell(c.code);
        const Glyph& half = shinonome().halfWidth(c.byte);
        EXPECT_EQ(cell.width, 8);
        EXPECT_EQ(cell.rows, half.rows);
        EXPECT_FALSE(isEmpty(cell));
        for (uint16_t row : cell.rows) EXPECT_EQ(row & 0x00FF, 0) << "ink beyond 8 pixels";
    }
}

TEST(CharGenerator, CodesWithoutPatternsGiveEmptyCellsOfTheirWidth) {
    struct Case {
        uint16_t code;
        int width;
    };
    // A missing pattern must still report its width, or the layout would shift: 0x287E is 8 wide
    // but 0x2841 is 16.
    for (const Case c : {Case{0x287E, 8}, Case{0x297F, 8}, Case{0x2A60, 8}, Case{0x2A7E, 8}, Case{0x2B21, 8},
                         Case{0x2B7E, 8}, Case{0x2841, 16}, Case{0x2F21, 16}, Case{0x7427, 16}, Case{0x2121, 16}}) {
        SCOPED_TRACE(testing::Message() << std::hex << "cell 0x" << c.code);
        const Glyph& cell = shinonome().cell(c.code);
        EXPECT_EQ(cell.width, c.width);
        EXPECT_TRUE(isEmpty(cell));
    }
    for (int byte : {0x00, 0x20, 0x7F, 0x80, 0x9F, 0xA0}) {
        SCOPED_TRACE(testing::Message() << std::hex << "byte 0x" << byte);
        const Glyph& half = shinonome().halfWidth(static_cast<uint8_t>(byte));
        EXPECT_EQ(half.width, 8);
        EXPECT_TRUE(isEmpty(half));
    }
}

TEST(CharGenerator, PatternsHandedOutStayValidAsMoreAreLoaded) {
    const Glyph& first = shinonome().cell(0x3444);
    // Copied by value, so the pixels can be compared after the loading below.
    const Glyph copy = first;
    ASSERT_FALSE(isEmpty(copy));
    // Requests 32 rows of 94 cells, 3008 codes, enough to expose storage that moves its glyphs as
    // it grows.
    for (int row = 0x30; row < 0x50; ++row) {
        for (int column = 0x21; column <= 0x7E; ++column) shinonome().cell(static_cast<uint16_t>(row << 8 | column));
    }
    EXPECT_EQ(&shinonome().cell(0x3444), &first);
    EXPECT_EQ(first.rows, copy.rows);
}

TEST(CharGenerator, BlankGeneratorKeepsTheWidths) {
    const auto blank = blankGenerator();
    for (uint16_t code : {0x287E, 0x2941, 0x2A31, 0x2B50}) {
        EXPECT_EQ(blank->cell(code).width, 8) << std::hex << code;
        EXPECT_TRUE(isEmpty(blank->cell(code)));
    }
    // 0x287D and 0x2C21 lie just outside the 8-pixel codes, which the loop above samples from
    // 0x287E to 0x2B50.
    for (uint16_t code : {0x287D, 0x2840, 0x2C21, 0x3444}) {
        EXPECT_EQ(blank->cell(code).width, 16) << std::hex << code;
        EXPECT_TRUE(isEmpty(blank->cell(code)));
    }
    EXPECT_EQ(blank->halfWidth(0x41).width, 8);
    EXPECT_TRUE(isEmpty(blank->halfWidth(0x41)));
}

}  // namespace
}  // namespace vexa
