/*
 * Checks how one character, a lead byte with or without a second byte, becomes a cell code and a
 * width of 8 or 16. One parameterised test body serves three tables of cases, and a case's width
 * steers it: 0 expects a refusal, another value a cell with that code and width.
 */
#include "kit/graphic_text.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

struct CellCase {
    int lead;
    int trail;  // -1: a one-byte character
    uint16_t code;
    int width;  // 0: refused
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter of
// a failed case.
void PrintTo(const CellCase& c, std::ostream* os) {
    *os << std::hex << "lead 0x" << c.lead << " trail " << (c.trail < 0 ? "none" : "0x") << c.trail;
}

class CellCodeOf : public testing::TestWithParam<CellCase> {};

TEST_P(CellCodeOf, GivesTheCellOrRefuses) {
    const CellCase& c = GetParam();
    const auto cell = cellCodeOf(c.lead, c.trail);
    if (c.width == 0) {
        // The streamed part is evaluated only when the expectation fails, and then the cell does
        // hold a code to show.
        EXPECT_FALSE(cell.has_value()) << std::hex << cell->code;
        return;
    }
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->code, c.code) << std::hex << cell->code;
    EXPECT_EQ(cell->width, c.width);
}

// 0x21 to 0x7E give 0x2900 plus the byte. From 0xA0 the same rows are used again: 0xAE - 0x30 =
// 0x7E is the last place of row 0x29, so 0xAF starts row 0x2A at 0x21, the cell that 0x7F has too.
INSTANTIATE_TEST_SUITE_P(OneByte, CellCodeOf,
                         testing::Values(CellCase{0x20, -1, 0x287E, 8}, CellCase{0x21, -1, 0x2921, 8},
                                         CellCase{0x41, -1, 0x2941, 8}, CellCase{0x42, -1, 0x2942, 8},
                                         CellCase{0x7E, -1, 0x297E, 8}, CellCase{0x7F, -1, 0x2A21, 8},
                                         CellCase{0xA0, -1, 0x2970, 8}, CellCase{0xAE, -1, 0x297E, 8},
                                         CellCase{0xAF, -1, 0x2A21, 8}, CellCase{0xDF, -1, 0x2A51, 8}));

// Worked for 0x8A 0xC2: (0x8A - 0x81) * 2 + 0x21 = 0x33, one row more for a second byte from 0x9F
// up, and 0xC2 - 0x7E = 0x44. Leads from 0xE0 subtract 0xC1 instead, so 0xE0 0x40 follows on in
// row 0x5F. 0x84 0xFC shares 0x287E with the one-byte blank: the code alone does not tell the
// width.
INSTANTIATE_TEST_SUITE_P(TwoByte, CellCodeOf,
                         testing::Values(
                             // 環境設定, 続行
                             CellCase{0x8A, 0xC2, 0x3444, 16}, CellCase{0x8B, 0xAB, 0x362D, 16},
                             CellCase{0x90, 0xDD, 0x405F, 16}, CellCase{0x92, 0xE8, 0x446A, 16},
                             CellCase{0x91, 0xB1, 0x4233, 16}, CellCase{0x8D, 0x73, 0x3954, 16},
                             // the seams of the conversion
                             CellCase{0x81, 0x40, 0x2121, 16}, CellCase{0x81, 0x7E, 0x215F, 16},
                             CellCase{0x81, 0x80, 0x2160, 16}, CellCase{0x81, 0x9E, 0x217E, 16},
                             CellCase{0x81, 0x9F, 0x2221, 16}, CellCase{0x84, 0xFC, 0x287E, 16},
                             CellCase{0x9F, 0xFC, 0x5E7E, 16}, CellCase{0xE0, 0x40, 0x5F21, 16},
                             CellCase{0xEF, 0xFC, 0x7E7E, 16}));

INSTANTIATE_TEST_SUITE_P(Refused, CellCodeOf,
                         testing::Values(CellCase{0x00, -1, 0, 0}, CellCase{0x0D, -1, 0, 0},
                                         CellCase{0x1F, -1, 0, 0}, CellCase{0x80, -1, 0, 0},
                                         CellCase{0xFD, -1, 0, 0}, CellCase{0xFE, -1, 0, 0},
                                         CellCase{0xFF, -1, 0, 0},
                                         // a lead byte without its second byte
                                         CellCase{0x81, -1, 0, 0}, CellCase{0xFC, -1, 0, 0},
                                         // second bytes outside 0x40-0x7E and 0x80-0xFC
                                         CellCase{0x88, 0x00, 0, 0}, CellCase{0x88, 0x3F, 0, 0},
                                         CellCase{0x88, 0x7F, 0, 0}, CellCase{0x88, 0xFD, 0, 0},
                                         CellCase{0x88, 0xFF, 0, 0},
                                         // lead bytes past the end of JIS X 0208
                                         CellCase{0xF0, 0x40, 0, 0}, CellCase{0xFC, 0xFC, 0, 0}));

}  // namespace
}  // namespace vexa
