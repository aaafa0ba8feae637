/*
 * Checks how text bytes become character cells and what drawing them leaves behind. The first
 * tests hand byte pairs straight to the code conversion. The drawing tests run whole texts on a
 * real machine and look at three results: the trace lines, the parameter block in memory and the
 * pixels of the plane. The rest cover the search for the work segment that must come before any
 * block is written, including what happens when the search finds nothing. Each test builds its own
 * KitMachine, so no trace or memory carries over.
 */
#include "kit/graphic_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit_fixture.h"
#include "machine/program_end.h"

namespace vexa {
namespace {

struct CellCase {
    int lead;
    int trail;  // -1: a one-byte character
    uint16_t code;
    int width;  // 0: refused
};

// GoogleTest finds this through argument-dependent lookup and uses it to show a failing case;
// without it the struct would appear as raw bytes.
void PrintTo(const CellCase& c, std::ostream* os) {
    *os << std::hex << "lead 0x" << c.lead;
    // In hex the marker -1 would print as ffffffff, so a one-byte case leaves the trail out.
    if (c.trail >= 0) *os << " trail 0x" << c.trail;
}

class CellCodeOf : public testing::TestWithParam<CellCase> {};

TEST_P(CellCodeOf, GivesTheCellOrRefuses) {
    const CellCase& c = GetParam();
    const auto cell = cellCodeOf(c.lead, c.trail);
    if (c.width == 0) {
        // The message after << is evaluated when the expectation fails, which means the cell
        // exists, so dereferencing it here is sound.
        EXPECT_FALSE(cell.has_value()) << std::hex << cell->code;
        return;
    }
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->code, c.code) << std::hex << cell->code;
    EXPECT_EQ(cell->width, c.width);
}

// The codes run on from 0x21 to 0x7E as 0x2900 plus the byte, then carry into the next row: 0x7F
// gives 0x2A21. Bytes from 0xA0 continue the same way from 0x2970, so 0xAF carries to 0x2A21 too.
// The blank is the exception, with 0x287E.
INSTANTIATE_TEST_SUITE_P(OneByte, CellCodeOf,
                         testing::Values(CellCase{0x20, -1, 0x287E, 8}, CellCase{0x21, -1, 0x2921, 8},
                                         CellCase{0x41, -1, 0x2941, 8}, CellCase{0x42, -1, 0x2942, 8},
                                         CellCase{0x7E, -1, 0x297E, 8}, CellCase{0x7F, -1, 0x2A21, 8},
                                         CellCase{0xA0, -1, 0x2970, 8}, CellCase{0xAE, -1, 0x297E, 8},
                                         CellCase{0xAF, -1, 0x2A21, 8}, CellCase{0xDF, -1, 0x2A51, 8}));

// One lead byte spans two rows of 94 cells: 0x81 0x9E ends row 0x21 at 0x217E and 0x81 0x9F opens
// row 0x22. Trail 0x7F is skipped, so 0x7E and 0x80 give the neighbours 0x215F and 0x2160. The
// leads jump from 0x9F to 0xE0 while the rows run on from 0x5E to 0x5F.
INSTANTIATE_TEST_SUITE_P(
    TwoByte, CellCodeOf,
    testing::Values(
        // 環境設定, 続行
        CellCase{0x8A, 0xC2, 0x3444, 16}, CellCase{0x8B, 0xAB, 0x362D, 16}, CellCase{0x90, 0xDD, 0x405F, 16},
        CellCase{0x92, 0xE8, 0x446A, 16}, CellCase{0x91, 0xB1, 0x4233, 16}, CellCase{0x8D, 0x73, 0x3954, 16},
        // the seams of the conversion
        CellCase{0x81, 0x40, 0x2121, 16}, CellCase{0x81, 0x7E, 0x215F, 16}, CellCase{0x81, 0x80, 0x2160, 16},
        CellCase{0x81, 0x9E, 0x217E, 16}, CellCase{0x81, 0x9F, 0x2221, 16}, CellCase{0x84, 0xFC, 0x287E, 16},
        CellCase{0x9F, 0xFC, 0x5E7E, 16}, CellCase{0xE0, 0x40, 0x5F21, 16}, CellCase{0xEF, 0xFC, 0x7E7E, 16}));

INSTANTIATE_TEST_SUITE_P(Refused, CellCodeOf,
                         testing::Values(CellCase{0x00, -1, 0, 0}, CellCase{0x0D, -1, 0, 0}, CellCase{0x1F, -1, 0, 0},
                                         CellCase{0x80, -1, 0, 0}, CellCase{0xFD, -1, 0, 0}, CellCase{0xFE, -1, 0, 0},
                                         CellCase{0xFF, -1, 0, 0},
                                         // a lead byte without its second byte
                                         CellCase{0x81, -1, 0, 0}, CellCase{0xFC, -1, 0, 0},
                                         // second bytes outside 0x40-0x7E and 0x80-0xFC
                                         CellCase{0x88, 0x00, 0, 0}, CellCase{0x88, 0x3F, 0, 0},
                                         CellCase{0x88, 0x7F, 0, 0}, CellCase{0x88, 0xFD, 0, 0},
                                         CellCase{0x88, 0xFF, 0, 0},
                                         // lead bytes past the end of JIS X 0208
                                         CellCase{0xF0, 0x40, 0, 0}, CellCase{0xFC, 0xFC, 0, 0}));

// The character blocks the machine drew, as its trace lists them, and whether
// the run ended with error 5.
struct Drawn {
    std::vector<std::string> cells;
    bool refused = false;
};

Drawn drawnBy(const std::string& trace) {
    Drawn drawn;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // Position 0 makes rfind a prefix test, and substr(5) drops "char " so the rest compares
        // directly with a case's expected cells.
        if (line.rfind("char ", 0) == 0) drawn.cells.push_back(line.substr(5));
        if (line == "error 5") drawn.refused = true;
    }
    return drawn;
}

Drawn draw(const TextItem& item) {
    KitMachine<> kit;
    try {
        drawText(kit.machine, item);
    } catch (const ProgramEnd&) {}
    return drawnBy(kit.trace.str());
}

struct TextCase {
    const char* what;
    TextItem item;
    std::vector<std::string> cells;  // pen x, y, cell code, colours
    bool refused = false;
};

TEST(DrawText, WritesOneBlockPerCharacterAndStopsAtARefusedOne) {
    // The pen advances by each cell's width: a blank at 254 puts the kanji at 262, and its 16
    // pixels put the next at 278. A lead byte that ends the text stops drawing without an error,
    // whereas a bad character raises error 5 and nothing after it is drawn.
    const std::vector<TextCase> cases{
        {"two letters", {100, 60, "AB", 0, 15}, {"100 60 2941 0 15", "108 60 2942 0 15"}},
        {"a title between blanks",
         {254, 60, "\x20\x8a\xc2\x8b\xab\x90\xdd\x92\xe8\x20", 0, 8},  // " 環境設定 "
         {"254 60 287E 0 8", "262 60 3444 0 8", "278 60 362D 0 8", "294 60 405F 0 8", "310 60 446A 0 8",
          "326 60 287E 0 8"}},
        {"two kanji", {0, 60, "\x91\xb1\x8d\x73", 0, 15}, {"0 60 4233 0 15", "16 60 3954 0 15"}},  // "続行"
        {"empty text", {100, 60, "", 0, 15}, {}},
        {"a lone lead byte at the end", {100, 60, "A\x88", 0, 15}, {"100 60 2941 0 15"}},
        {"only the low byte of each colour", {100, 60, "A", 0x0108, 0x010F}, {"100 60 2941 8 15"}},
        {"a pen left of the plane", {-1, 60, "A", 0, 15}, {"-1 60 2941 0 15"}},
        {"a carriage return", {100, 60, "AB\rC", 0, 15}, {"100 60 2941 0 15", "108 60 2942 0 15"}, true},
        {"a lead byte taking a control byte as its second", {100, 60, "\x88\rA", 0, 15}, {}, true},
        {"the single byte 0xFD", {100, 60, "A\xfd", 0, 15}, {"100 60 2941 0 15"}, true},
        {"a lead byte past JIS X 0208", {100, 60, "\xf0\x40", 0, 15}, {}, true},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Drawn drawn = draw(c.item);
        EXPECT_EQ(drawn.cells, c.cells);
        EXPECT_EQ(drawn.refused, c.refused);
    }
}

TEST(DrawText, BlockLiesAtTheStartOfTheWorkSegment) {
    KitMachine<> kit;
    drawText(kit.machine, {-1, 300, "A", 0x0108, 15});
    // Words lie low byte first: -1 is FF FF, 300 is 2C 01 and cell code 0x2941 is 41 29. The
    // colour 0x0108 is cut to its low byte, 0x08.
    const std::vector<uint8_t> block{0xFF, 0xFF, 0x2C, 0x01, 0x41, 0x29, 0, 1, 0x08, 15};
    EXPECT_EQ(kit.machine.memoryRead(Machine::kGraphicsWorkSegment, 0, 10), block);
}

TEST(DrawText, PaintsCellsInTheTwoColours) {
    KitMachine<> kit;
    // Fills the plane with colour 5, which neither text colour uses, so stray or unpainted pixels
    // show.
    kit.machine.gfxLine(0, 0, 639, 399, 5, 0xFFFF, 2);
    // The literal is split because A is a hex digit: joined, "\xc2A" would be read as one escape.
    drawText(kit.machine, {300, 100,
                           "\x20\x8a\xc2"
                           "A",
                           0, 15});  // " 環A"

    CharGenerator& generator = kit.machine.generator();
    Picture expected(5);
    // A blank still paints its whole 8 by 16 cell in the second colour, covering the background.
    expected.box(300, 100, 307, 115, 15);
    expected.cell(308, 100, generator.cell(0x3444), 0, 15);
    expected.cell(324, 100, generator.halfWidth('A'), 0, 15);
    EXPECT_PLANE_EQ(kit.machine, expected);
}

TEST(FindGraphicsWorkSegment, CapturesTheSegmentAndPutsTheVectorBack) {
    KitMachine<> kit;
    // A value set by the test shows that the search restores what it found rather than a fixed
    // default.
    const InterruptVector elsewhere{0x2345, 0x0067};
    kit.machine.setInterruptVector(0xAF, elsewhere);

    EXPECT_EQ(findGraphicsWorkSegment(kit.machine), Machine::kGraphicsWorkSegment);
    const InterruptVector after = kit.machine.getInterruptVector(0xAF);
    EXPECT_EQ(after.segment, elsewhere.segment);
    EXPECT_EQ(after.offset, elsewhere.offset);
}

// Even an empty text searches: the capture routine is left in the data
// segment with the work segment in its slot, and the vector is back.
TEST(DrawText, EmptyTextStillSearchesForTheWorkSegment) {
    KitMachine<> kit;
    drawText(kit.machine, {100, 60, "", 0, 15});

    const uint16_t data = kit.machine.dataSegment();
    const std::vector<uint8_t> all = kit.machine.memoryRead(data, 0, 0x10000);
    const std::vector<uint8_t> code{0x8C, 0xD8, 0x2E, 0xA3};
    // The search starts at 2 because the two-byte slot lies just before the code, so slot cannot
    // go below zero.
    auto at = std::search(all.begin() + 2, all.end(), code.begin(), code.end());
    ASSERT_NE(at, all.end()) << "no capture routine in the data segment";
    const auto slot = static_cast<std::size_t>(at - all.begin() - 2);
    // The four matched bytes sit at slot + 2, so the operand that follows them is at slot + 6, low
    // byte first.
    EXPECT_EQ(static_cast<std::size_t>(all[slot + 6] | all[slot + 7] << 8), slot) << "the store must aim at the slot";
    EXPECT_EQ(all[slot] | all[slot + 1] << 8, Machine::kGraphicsWorkSegment);
    EXPECT_EQ(std::vector<uint8_t>(at + 4 + 2, at + 4 + 5), (std::vector<uint8_t>{0x30, 0xC0, 0xCF}));

    const InterruptVector after = kit.machine.getInterruptVector(0xAF);
    EXPECT_EQ(after.segment, Machine::kBiosPointHandler.segment);
    EXPECT_EQ(after.offset, Machine::kBiosPointHandler.offset);
}

// A graphics view that leaves out (0, 0): the point read raises nothing, so
// no segment is captured.
class NarrowViewMachine : public Machine {
public:
    using Machine::Machine;
    int gfxPoint(float, float) override { return 0; }
};

TEST(DrawText, WithoutACapturedSegmentNothingIsWrittenButRefusalsStand) {
    KitMachine<NarrowViewMachine> kit;
    // In real mode the interrupt vectors fill the first 0x400 bytes. Comparing them before and
    // after shows that the vector is back and that no block was written at segment 0.
    const auto vectors = kit.machine.memoryRead(0, 0, 0x400);
    drawText(kit.machine, {100, 60, "AB", 0, 15});
    EXPECT_TRUE(drawnBy(kit.trace.str()).cells.empty());
    EXPECT_EQ(kit.machine.memoryRead(0, 0, 0x400), vectors);

    // The characters are still checked when nothing can be drawn, so the carriage return ends the
    // program as usual.
    EXPECT_THROW(drawText(kit.machine, {100, 60, "A\r", 0, 15}), ProgramEnd);
    EXPECT_TRUE(drawnBy(kit.trace.str()).refused);
}

}  // namespace
}  // namespace vexa
