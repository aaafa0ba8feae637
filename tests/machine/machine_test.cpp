/*
 * Drives the machine through its calls and checks what they leave behind, from the graphics plane
 * and text screen to memory, mouse, files, keyboard and program end. Most tests build a
 * BareMachine, call the machine's methods, then read back pixels, text cells, trace lines or the
 * error text. A platform error travels as a thrown ProgramEnd, which endStatus turns into a number
 * to compare. The tests with random input work on a GraphicsPlane directly and compare it with a
 * second picture made by a slower, plainer method.
 */
#include <gtest/gtest.h>

#include <random>

#include "machine/program_end.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::BareMachine;
using test::TempDir;

// The status a platform call ends the program with, or -1 when it returns.
template <typename F>
int endStatus(F&& call) {
    // No other exception type is caught here, so an unexpected one fails the test instead of
    // passing for a status.
    try {
        call();
    } catch (const ProgramEnd& end) {
        return end.status;
    }
    return -1;
}

// Counts over the whole plane, so comparing with an exact area also catches pixels painted in the
// wrong place.
int count(const GraphicsPlane& plane, int colour) {
    return static_cast<int>(std::count(plane.pixels().begin(), plane.pixels().end(), colour));
}

TEST(Display, BoxesCoverBothCornersInEitherOrder) {
    BareMachine bare;
    Machine& m = *bare.machine;
    // The last argument picks the shape: 0 a line, 1 an outline, 2 a filled box. The corners come
    // with the larger one first.
    m.gfxLine(20, 30, 10, 5, 3, 0xFFFF, 2);
    // Both corners belong to the box: columns 10 to 20 are 11 and rows 5 to 30 are 26, so 286
    // pixels.
    EXPECT_EQ(count(m.plane(), 3), 11 * 26);
    EXPECT_EQ(m.plane().at(10, 5), 3);
    EXPECT_EQ(m.plane().at(20, 30), 3);
    EXPECT_EQ(m.plane().at(21, 30), 0);
    m.gfxLine(100, 100, 90, 95, 4, 0xFFFF, 1);
    // The box is 11 wide and 6 high: two full rows of 11, then two side pixels in each of the 4
    // rows between, 30 in all.
    EXPECT_EQ(count(m.plane(), 4), 2 * 11 + 2 * 4);
    EXPECT_EQ(m.plane().at(95, 97), 0);  // an outline leaves the inside alone
}

TEST(Display, DrawingIsClippedAtThePlanesEdge) {
    BareMachine bare;
    Machine& m = *bare.machine;
    m.gfxLine(630, 390, 700, 500, 5, 0xFFFF, 2);
    // Of the box, columns 630 to 639 and rows 390 to 399 lie on the plane, 10 by 10. A wrapped
    // coordinate would change the count.
    EXPECT_EQ(count(m.plane(), 5), 10 * 10);
    m.gfxLine(-50, 10, 650, 10, 6, 0xFFFF, 0);
    EXPECT_EQ(count(m.plane(), 6), 640);
    // Both corners are off the plane, so clipping must leave nothing, not a pixel pulled in to the
    // corner at 0, 0.
    m.gfxLine(-10, -10, -1, -1, 7, 0xFFFF, 2);
    EXPECT_EQ(count(m.plane(), 7), 0);
}

TEST(Display, LinesFollowTheirStyleMask) {
    BareMachine bare;
    Machine& m = *bare.machine;
    m.gfxLine(0, 0, 15, 0, 9, 0xF0F0, 0);
    // The mask is used from its top bit: 0xF0F0 draws x 0 to 3, skips 4 to 7, draws 8 to 11 and
    // skips 12 to 15. Skipped pixels stay 0.
    for (int x = 0; x < 16; ++x) EXPECT_EQ(m.plane().at(x, 0), (x / 4) % 2 == 0 ? 9 : 0) << x;
    m.gfxLine(5, 10, 5, 2, 9, 0xFFFF, 0);  // vertical, drawn upwards
    EXPECT_EQ(m.plane().at(5, 2), 9);
    EXPECT_EQ(m.plane().at(5, 10), 9);
}

TEST(Display, FillStopsAtTheBorderOrTheEdge) {
    BareMachine bare;
    Machine& m = *bare.machine;
    m.gfxLine(10, 10, 30, 30, 0, 0xFFFF, 2);
    m.gfxLine(10, 10, 30, 30, 1, 0xFFFF, 1);
    m.gfxFill(20, 20, 8, 1);
    // The border takes columns and rows 10 and 30, which leaves 11 to 29 inside, 19 each way.
    EXPECT_EQ(count(m.plane(), 8), 19 * 19);
    // The whole plane from outside the box: bounded by the border and the edge.
    m.gfxFill(0, 0, 2, 1);
    // The box with its border is 21 by 21, so 256000 - 441 = 255559 pixels are painted outside it.
    EXPECT_EQ(count(m.plane(), 2), 640 * 400 - 21 * 21);
    // Filling with the colour the area already has must end too.
    m.gfxFill(0, 0, 2, 1);
    EXPECT_EQ(count(m.plane(), 2), 640 * 400 - 21 * 21);
    // A seed on the border paints nothing.
    m.gfxFill(10, 10, 5, 1);
    EXPECT_EQ(count(m.plane(), 5), 0);
}

TEST(Display, FullPlaneFillOfACheckerboardNeedsNoDeepStack) {
    BareMachine bare;
    Machine& m = *bare.machine;
    // Vertical stripes with gaps make a maze of many runs.
    for (int x = 1; x < 640; x += 2) m.gfxLine(x, (x % 4 == 1) ? 0 : 1, x, (x % 4 == 1) ? 398 : 399, 1, 0xFFFF, 0);
    // Each stripe leaves one gap, at the bottom for x = 1, 5, 9 and at the top for x = 3, 7, 11.
    // The open area is therefore a single path that winds down one column and up the next across
    // the plane, which would go very deep in a fill that recursed pixel by pixel.
    m.gfxFill(0, 0, 3, 1);
    // The 320 even columns are open over 400 rows, and the 320 odd ones add a gap pixel each:
    // 128320.
    EXPECT_EQ(count(m.plane(), 3), 320 * 400 + 320);
}

// The area a fill must paint, found the plain way: every pixel reached from
// the seed through its four neighbours without crossing the border colour.
std::vector<uint8_t> referenceFill(std::vector<uint8_t> pixels, int x, int y, int paint, int border) {
    // The picture is taken by value, so the search and the painting work on a copy and the
    // caller's plane stays as it was for the real fill.
    const int w = GraphicsPlane::kWidth, h = GraphicsPlane::kHeight;
    std::vector<bool> seen(pixels.size());
    // An explicit stack replaces recursion, as an area can hold up to 256000 pixels.
    std::vector<std::pair<int, int>> todo{{x, y}};
    while (!todo.empty()) {
        auto [px, py] = todo.back();
        todo.pop_back();
        // Neighbours are pushed without a check, so this must come before the index is computed:
        // px = -1 would otherwise name a pixel of the row above.
        if (px < 0 || px >= w || py < 0 || py >= h) continue;
        const std::size_t i = static_cast<std::size_t>(py) * w + px;
        // The separate seen marks end the search even when the paint colour equals the colour
        // already there. A seed on the border stops here, and the picture comes back unchanged.
        if (seen[i] || pixels[i] == border) continue;
        seen[i] = true;
        todo.insert(todo.end(), {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}});
    }
    // Painting waits until the search is over, so the border test reads the original colours
    // throughout.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (seen[i]) pixels[i] = static_cast<uint8_t>(paint);
    return pixels;
}

TEST(Display, FillPaintsExactlyTheAreaOfItsSeed) {
    // A fixed seed repeats the same sequence on each run, so a picture number from a failure can
    // be looked at again.
    std::mt19937 random(7);
    // Gives 0 to n - 1. The cast keeps the remainder unsigned; n must be above 0.
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int picture = 0; picture < 60; ++picture) {
        SCOPED_TRACE("picture " + std::to_string(picture));
        GraphicsPlane plane;
        // Noise of few colours makes ragged areas, pockets and diagonal gaps;
        // boxes and lines make long runs and corners to reach round.
        const int colours = 2 + below(3), density = below(4);
        // A pixel gets noise with a chance of density in 4: density 0 leaves the plane blank and 3
        // covers about three quarters of it.
        for (int y = 0; y < GraphicsPlane::kHeight; ++y)
            for (int x = 0; x < GraphicsPlane::kWidth; ++x)
                if (below(4) < density) plane.set(x, y, below(colours));
        for (int n = below(12); n > 0; --n) {
            // The start runs from -30 to 669 across and -30 to 429 down, so some shapes begin or
            // end off the plane.
            const int x = below(700) - 30, y = below(460) - 30;
            if (below(2)) plane.boxFilled(x, y, x + below(300), y + below(200), below(colours));
            else plane.boxOutline(x, y, x + below(300), y + below(200), below(colours));
        }
        const int x = below(GraphicsPlane::kWidth), y = below(GraphicsPlane::kHeight);
        // Half the time the paint is the seed's own colour, where a fill that knows its finished
        // pixels by their colour alone could go wrong. Paint and border may also be equal.
        const int border = below(colours), paint = below(2) ? plane.at(x, y) : below(16);
        // The expected picture must be made first, because fill changes the plane in place.
        const auto expected = referenceFill(plane.pixels(), x, y, paint, border);
        plane.fill(x, y, paint, border);
        EXPECT_TRUE(plane.pixels() == expected) << "fill " << paint << " at " << x << "," << y << " inside " << border;
    }
}

TEST(Display, FilledBoxesChangeNothingAroundThem) {
    std::mt19937 random(5);
    auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int n = 0; n < 200; ++n) {
        // Both planes start with the same noise, so a pixel changed outside the box shows up as a
        // difference, unless the new colour happens to match.
        GraphicsPlane plane, expected;
        for (int y = 0; y < GraphicsPlane::kHeight; ++y)
            for (int x = 0; x < GraphicsPlane::kWidth; ++x) {
                const int c = below(16);
                plane.set(x, y, c);
                expected.set(x, y, c);
            }
        // Wide boxes, whose rows leave only a few pixels between them, most of all.
        const int x1 = below(2) ? below(40) - 5 : below(700) - 30;
        // The wide choice puts x2 between 605 and 644 and x1 between -5 and 34, so both ends fall
        // on or just past the edges.
        const int x2 = below(2) ? 639 - below(40) + 5 : below(700) - 30;
        const int y1 = below(460) - 30, y2 = below(460) - 30, colour = below(16);
        // The reference sorts the corners itself and leaves clipping to set, while boxFilled gets
        // the corners in the order drawn and has to do both.
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y)
            for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) expected.set(x, y, colour);
        plane.boxFilled(x1, y1, x2, y2, colour);
        EXPECT_TRUE(plane.pixels() == expected.pixels()) << x1 << "," << y1 << " " << x2 << "," << y2;
    }
}

TEST(Display, PatternsAreClippedPixelByPixel) {
    std::mt19937 random(11);
    // The places cross the edges or miss the plane altogether, with one in the middle. At x = -8 a
    // pattern 8 wide ends at column -1 and shows nothing, while one 16 wide shows its right half;
    // at 632, 384 the narrow one just fits into the corner.
    const int places[][2] = {{-20, -20}, {-7, 5},   {-8, 100},  {0, 0},    {300, 200}, {632, 384},
                             {625, 390}, {634, -3}, {639, 399}, {640, 10}, {100, 400}, {5, -16}};
    for (const auto& place : places) {
        for (int width : {8, 16}) {
            std::array<uint16_t, 16> rows;
            for (auto& r : rows) r = static_cast<uint16_t>(random());
            GraphicsPlane plane, expected;
            for (int r = 0; r < 16; ++r) {
                const unsigned bits = rows[static_cast<std::size_t>(r)];
                // Bit 15 is the leftmost column, so a width of 8 uses the high byte of the row and
                // must ignore the low one. Clear bits are painted too, in the second colour.
                for (int c = 0; c < width; ++c)
                    expected.set(place[0] + c, place[1] + r, (bits & (0x8000u >> c)) ? 9 : 4);
            }
            // 0x39 is 57, which leaves 9 modulo 16, and 0x14 is 20, which leaves 4, the two
            // colours of the reference.
            plane.pattern(place[0], place[1], rows, width, 0x39, 0x14);  // colours taken modulo 16
            EXPECT_TRUE(plane.pixels() == expected.pixels()) << place[0] << "," << place[1] << " width " << width;
        }
    }
}

TEST(Display, PaletteAboveTheTwelveBitsIsError5) {
    BareMachine bare;
    Machine& m = *bare.machine;
    EXPECT_EQ(endStatus([&] { m.gfxSetPalette(3, 4095); }), -1);
    EXPECT_EQ(m.plane().palette()[3], 4095);
    // 4095 is 0xFFF, the largest 12-bit code. One more is refused before it is stored, so the
    // entry keeps its old value.
    EXPECT_EQ(endStatus([&] { m.gfxSetPalette(3, 4096); }), 5);
    EXPECT_EQ(m.plane().palette()[3], 4095);
    EXPECT_NE(bare.err.str().find("引数が許される範囲ではありません(ERR=5)\nmodule=VEXA0121 at address 0F3A:"),
              std::string::npos);
}

TEST(TextScreen, LocateOutsideTheScreenIsError5) {
    struct Case {
        int line, column, status;
    };
    for (const Case c :
         {Case{1, 1, -1}, Case{25, 80, -1}, Case{0, 1, 5}, Case{26, 1, 5}, Case{1, 0, 5}, Case{1, 81, 5}}) {
        // Each case gets a fresh machine, so a case that ended in an error can't affect the next.
        BareMachine bare;
        EXPECT_EQ(endStatus([&] { bare.machine->textLocate(c.line, c.column); }), c.status)
            << c.line << "," << c.column;
    }
}

TEST(TextScreen, PrintsTextsAndNumbersAtTheCursor) {
    BareMachine bare;
    Machine& m = *bare.machine;
    m.textLocate(12, 34);
    m.textPrint("  ", false);
    // A number takes a blank or a minus sign in front and a blank behind, so 7 fills three cells
    // and moves the column from 36 to 39.
    m.textPrintNumber(7, false);
    m.textPrint("% \x8fI\x97\xb9", true);
    m.textPrintNumber(-42, true);
    m.textPrintNumber(99, false);
    EXPECT_EQ(m.text().lineBytes(11).substr(33, 11), "   7 % \x8fI\x97\xb9");
    EXPECT_EQ(m.text().lineBytes(12).substr(0, 5), "-42  ");
    EXPECT_EQ(m.text().lineBytes(13).substr(0, 5), " 99  ");
    const auto trace = bare.traceLines();
    EXPECT_EQ(trace[0], "print 12 34 - \"  \"");
    EXPECT_EQ(trace[1], "print 12 36 - \" 7 \"");
    EXPECT_EQ(trace[2], "print 12 39 nl \"% 終了\"");
    EXPECT_EQ(trace[3], "print 13 1 nl \"-42 \"");
}

TEST(TextScreen, TraceEscapesQuotesBackslashesAndControls) {
    BareMachine bare;
    // The last character is 0x83 0x5C. Its second byte has the value of a backslash but belongs to
    // the character, so it must not be escaped as the real one is.
    bare.machine->textPrint("a\"b\\c\t\x83\x5c", false);
    EXPECT_EQ(bare.traceLines()[0], "print 1 1 - \"a\\\"b\\\\c\\x09ソ\"");
}

TEST(TextScreen, ClearZeroClearsBothPlanesTwoOnlyText) {
    BareMachine bare;
    Machine& m = *bare.machine;
    m.gfxLine(0, 0, 639, 399, 4, 0xFFFF, 2);
    m.textLocate(5, 5);
    m.textPrint("X", false);
    m.clearScreen(2);
    EXPECT_EQ(m.text().at(4, 4).byte, 0);
    // Clearing the text also sends the cursor home, which is why the next print is traced at 1 1.
    EXPECT_EQ(m.text().line(), 0);
    EXPECT_EQ(count(m.plane(), 4), 640 * 400);
    m.textPrint("Y", false);
    m.clearScreen(0);
    EXPECT_EQ(m.text().at(0, 0).byte, 0);
    EXPECT_EQ(count(m.plane(), 0), 640 * 400);
    // The list is compared whole, so it also shows that drawing and locating write no trace lines.
    EXPECT_EQ(bare.traceLines(),
              (std::vector<std::string>{"print 5 5 - \"X\"", "clear 2", "print 1 1 - \"Y\"", "clear 0"}));
}

TEST(TextScreen, AFullWidthCharacterNeverStraddlesTheEdge) {
    BareMachine bare;
    Machine& m = *bare.machine;
    m.textLocate(1, 80);
    m.textPrint("\x8a\xc2", false);
    // One cell is left at column 80, too few for two bytes. The cell stays empty and the whole
    // character moves to the next line.
    EXPECT_EQ(m.text().at(0, 79).byte, 0);
    EXPECT_EQ(m.text().at(1, 0).byte, 0x8a);
    EXPECT_EQ(m.text().at(1, 1).byte, 0xc2);
}

TEST(TextScreen, AFullLastLineDoesNotScrollUntilMoreIsWritten) {
    BareMachine bare;
    Machine& m = *bare.machine;
    m.textLocate(1, 1);
    m.textPrint("top", false);
    m.textLocate(25, 1);
    m.textPrint(std::string(80, 'z'), false);
    // The last line is now full. Had it scrolled at once, the first line would already be gone.
    EXPECT_EQ(m.text().lineBytes(0).substr(0, 3), "top");
    // This byte makes the screen scroll: the full line moves up from index 24 to 23 and the new
    // text starts below it.
    m.textPrint("!", false);
    EXPECT_EQ(m.text().lineBytes(23), std::string(80, 'z'));
    EXPECT_EQ(m.text().lineBytes(24).substr(0, 1), "!");
}

TEST(Memory, PointReadRunsTheProgramsCaptureRoutine) {
    BareMachine bare;
    Machine& m = *bare.machine;
    const uint16_t ds = m.dataSegment();
    // slot, then: mov ax,ds; mov cs:[0x0200],ax; xor al,al; iret
    m.memoryWrite(ds, 0x200, {0, 0, 0x8C, 0xD8, 0x2E, 0xA3, 0x00, 0x02, 0x30, 0xC0, 0xCF});
    const InterruptVector old = m.getInterruptVector(0xAF);
    // The routine starts at 0x202, behind its two-byte slot. The vector makes ds the code segment
    // too, so the write to cs:[0x0200] lands in that slot.
    m.setInterruptVector(0xAF, {ds, 0x202});
    m.gfxPoint(0, 0);
    const auto slot = m.memoryRead(ds, 0x200, 2);
    // The routine stored the ds it was entered with, so the slot shows which segment gfxPoint sets
    // before the interrupt. The low byte comes first.
    EXPECT_EQ(slot[0] | slot[1] << 8, Machine::kGraphicsWorkSegment);
    m.setInterruptVector(0xAF, old);
    // The vector lives in the table at 4 x 0xAF.
    const auto entry = m.memoryRead(0, 0xAF * 4, 4);
    // A table entry holds the offset in its first two bytes and the segment in the next two, both
    // low byte first.
    EXPECT_EQ(entry[0] | entry[1] << 8, old.offset);
    EXPECT_EQ(entry[2] | entry[3] << 8, old.segment);
}

TEST(Memory, PointOutsideThePlaneRaisesNoInterrupt) {
    BareMachine bare;
    Machine& m = *bare.machine;
    m.memoryWrite(m.dataSegment(), 0x300, {0x90});  // not a routine the machine runs
    m.setInterruptVector(0xAF, {m.dataSegment(), 0x300});
    EXPECT_EQ(m.gfxPoint(-1, 0), -1);
    // The same vector faults for a point on the plane, which proves that the -1 above came back
    // without the interrupt being raised.
    EXPECT_THROW(m.gfxPoint(0, 0), InternalFault);
}

TEST(Memory, CharacterBlockIsDrawnAndTraced) {
    BareMachine bare;
    Machine& m = *bare.machine;
    const uint16_t seg = Machine::kGraphicsWorkSegment;
    // Words are stored low byte first: FF FF is x = -1, 10 00 is y = 16 and 44 34 is the code
    // 3444. The last two bytes are the colours, 0 and 15.
    m.memoryWrite(seg, 0, {0xFF, 0xFF, 0x10, 0x00, 0x44, 0x34, 0, 1, 0x00, 0x0F});
    m.graphicsBiosPutChar(seg);
    EXPECT_EQ(bare.traceLines()[0], "char -1 16 3444 0 15");
    // A blank pattern: the cell is all background, clipped at the left edge.
    EXPECT_EQ(m.plane().at(0, 16), 15);
    EXPECT_EQ(m.plane().at(14, 31), 15);
    // A cell 16 wide that starts at column -1 ends at 14, so column 15 keeps its colour.
    EXPECT_EQ(m.plane().at(15, 31), 0);
}

TEST(MouseDriver, AnswersTheFunctionsTheProgramUses) {
    MouseDriver driver(true);
    const auto call = [&](int16_t ax, int16_t cx = 0, int16_t dx = 0) { return driver.call({ax, 0, cx, dx}, {}); };
    EXPECT_EQ(call(0).ax, -1);
    EXPECT_EQ(call(0).bx, 2);
    call(7, 450, 150);  // a range given backwards still holds
    call(8, 50, 240);
    // The position 10, 10 lies outside both ranges and is moved to their nearest ends, 150 and 50.
    call(4, 10, 10);
    MouseRegisters r = call(3);
    EXPECT_EQ(r.cx, 150);
    EXPECT_EQ(r.dx, 50);
    // Movement from the host is held to the ranges as well, here at the upper ends 450 and 240.
    driver.moveTo(1000, 1000);
    driver.setLeft(true);
    driver.setRight(true);
    r = call(3);
    // The buttons are bits: 1 for the left and 2 for the right, together 3.
    EXPECT_EQ(r.bx, 3);
    EXPECT_EQ(r.cx, 450);
    EXPECT_EQ(r.dx, 240);
    EXPECT_FALSE(driver.visible());
    call(1);
    EXPECT_TRUE(driver.visible());
    call(2);
    EXPECT_FALSE(driver.visible());
    call(0);  // a reset recentres and frees the pointer
    r = call(3);
    EXPECT_EQ(r.cx, 320);
    EXPECT_EQ(r.dx, 200);
}

TEST(MouseDriver, NotInstalledAnswersZero) {
    BareMachine bare(std::filesystem::temp_directory_path(), false);
    const MouseRegisters r = bare.machine->mouseDriverCall({0, 0, 0, 0});
    EXPECT_EQ(r.ax, 0);
    EXPECT_EQ(bare.traceLines()[0], "mouse 0 0 0 0 -> 0 0 0 0");
}

TEST(Files, APathNeverReachesOutsideItsDrive) {
    TempDir outside;
    test::writeFile(outside / "secret.txt", "secret\r\n");
    test::writeFile(outside / "drive" / "inside.txt", "inside\r\n");
    BareMachine bare(outside / "drive");
    Machine& m = *bare.machine;
    // Going up from the root stays at the root, so this looks for secret.txt in the drive itself,
    // where there is none.
    EXPECT_EQ(endStatus([&] { m.fileOpenRead("A:\\..\\secret.txt", 1); }), 53);
    EXPECT_EQ(endStatus([&] { m.fileOpenRead("A:\\..\\..\\..\\inside.txt", 1); }), -1);
    EXPECT_EQ(m.fileReadItem(1), "inside");
    m.fileClose(1);
}

TEST(Files, OpeningAMissingFileOrADirectoryIsError53) {
    TempDir drive;
    std::filesystem::create_directories(drive / "DIR");
    for (const char* path : {"A:\\NONE.TXT", "A:\\DIR", "B:\\X.TXT", "A:\\NONE\\X.TXT"}) {
        BareMachine bare(drive.path());
        EXPECT_EQ(endStatus([&] { bare.machine->fileOpenRead(path, 1); }), 53) << path;
        // The path is traced before the open is tried, so even a failed open leaves its line.
        EXPECT_EQ(bare.traceLines()[0], std::string("open ") + path);
    }
}

TEST(Files, ReadingPastTheEndIsError62) {
    TempDir drive;
    test::writeFile(drive / "F.TXT", "one\r\n");
    BareMachine bare(drive.path());
    Machine& m = *bare.machine;
    // The file on disk is F.TXT; the name is matched without regard to case.
    m.fileOpenRead("a:\\f.txt", 1);
    EXPECT_FALSE(m.fileAtEnd(1));
    EXPECT_EQ(m.fileReadItem(1), "one");
    // The end shows as soon as the last line and its line end are read, before a further read
    // fails.
    EXPECT_TRUE(m.fileAtEnd(1));
    EXPECT_EQ(endStatus([&] { m.fileReadItem(1); }), 62);
    EXPECT_NE(bare.err.str().find("ファイルの終わりに達しました(ERR=62)"), std::string::npos);
}

TEST(Commands, ALineOver124BytesIsError5) {
    BareMachine bare;
    // One byte over the limit.
    EXPECT_EQ(endStatus([&] { bare.machine->runCommand(std::string(125, 'x')); }), 5);
}

TEST(Keyboard, KeysComeOneAPollAndAreTraced) {
    BareMachine bare;
    Machine& m = *bare.machine;
    // An empty queue answers with an empty text at once and writes no trace line, as the list at
    // the end shows.
    EXPECT_EQ(m.pollKey(), "");
    m.pushKey("\x1b");
    m.pushKey("\x82\xa0");
    EXPECT_EQ(m.pollKey(), "\x1b");
    // Both bytes of a two-byte character come in one poll.
    EXPECT_EQ(m.pollKey(), "\x82\xa0");
    EXPECT_EQ(m.pollKey(), "");
    m.beep();
    EXPECT_EQ(bare.traceLines(), (std::vector<std::string>{"key esc", "key あ", "beep"}));
}

TEST(Ends, EndProgramUnwindsWithStatusZero) {
    BareMachine bare;
    // The end arrives as an exception, not a process exit, so the objects on the stack are still
    // destroyed.
    EXPECT_EQ(endStatus([&] { bare.machine->endProgram(); }), 0);
}

}  // namespace
}  // namespace vexa
