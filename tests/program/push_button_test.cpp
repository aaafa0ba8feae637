/*
 * Checks drawButton by building the expected picture here, boxes first and label cells after, and
 * comparing it with the machine's plane. The label starts 10 dots right of and 2 below the
 * button's top-left corner, and its cells are painted over the face. The tests also pin down what
 * remains when drawing is skipped or cut short, and that the pointer is left hidden.
 */
#include "kit/push_button.h"

#include <gtest/gtest.h>

#include "kit_fixture.h"
#include "machine/program_end.h"

namespace vexa {
namespace {

class PushButton : public KitMachineTest {
protected:
    // The raised button without its label.
    static Picture expectedButton(int x1, int x2, int y1, int y2, int background) {
        // The order matters, as later boxes cover earlier ones. For 160..440 by 190..210 the
        // colour 15 survives at column 161 and row 191, and 0 stays two dots wide at the right and
        // bottom.
        Picture p(background);
        p.box(x1, y1, x2, y2, 0);
        p.box(x1 + 1, y1 + 1, x2 - 2, y2 - 2, 15);
        p.box(x1 + 2, y1 + 2, x2 - 2, y2 - 2, 8);
        return p;
    }
    // Half-width cells of one-byte characters, strokes 0 on the face colour.
    int halfWidthCells(Picture& p, int x, int y, const Bytes& text) {
        for (char c : text) {
            // The cast keeps bytes from 0x80 up from turning negative where char is signed.
            p.cell(x, y, generator().halfWidth(static_cast<uint8_t>(c)), 0, 8);
            x += 8;
        }
        return x;
    }
};

TEST_F(PushButton, MenuButtonLooksAsDrawn) {
    paintBackground(5);
    mouse.showMouse();
    // "3.autoexec.bat config.sys の参照"
    drawButton(machine(), mouse, 160, 440, 190, 210, "3.autoexec.bat config.sys \x82\xcc\x8e\x51\x8f\xc6");

    Picture expected = expectedButton(160, 440, 190, 210, 5);
    int x = halfWidthCells(expected, 170, 192, "3.autoexec.bat config.sys ");
    // The label's last three characters, given here by JIS code while the string holds their
    // Shift_JIS bytes.
    for (uint16_t jis : {0x244E, 0x3B32, 0x3E48}) {
        expected.cell(x, 192, generator().cell(jis), 0, 8);
        x += 16;
    }
    ASSERT_EQ(x, 426);  // 26 half-width and 3 full-width cells end at x 425
    EXPECT_PLANE_EQ(machine(), expected);

    const auto& plane = machine().plane();
    struct Point {
        int x, y, colour;
    };
    // Written out by hand, these points hold even if expectedButton is changed along with the
    // drawing.
    for (const Point p : {Point{160, 190, 0}, Point{161, 191, 15}, Point{161, 208, 15}, Point{162, 209, 0},
                          Point{439, 200, 0}, Point{440, 200, 0}, Point{438, 208, 8}, Point{162, 192, 8}}) {
        EXPECT_EQ(plane.at(p.x, p.y), p.colour) << "(" << p.x << ", " << p.y << ")";
    }
    EXPECT_FALSE(machine().mouse().visible());
}

TEST_F(PushButton, EmptyLabelOnlyHidesThePointer) {
    paintBackground(5);
    mouse.showMouse();
    drawButton(machine(), mouse, 160, 440, 190, 210, "");
    EXPECT_PLANE_EQ(machine(), Picture(5));
    EXPECT_FALSE(machine().mouse().visible());
    EXPECT_EQ(mouse.pointerVisible(), 0);
}

TEST_F(PushButton, LabelWiderThanTheFaceRunsPastTheButton) {
    paintBackground(5);
    drawButton(machine(), mouse, 100, 150, 100, 120, "ABCDEFGHIJ");
    Picture expected = expectedButton(100, 150, 100, 120, 5);
    // The call also paints the label into the expected picture, so it must come before the
    // comparison. Ten cells from x 110 end at 190, 40 past the button's x2: nothing is clipped.
    EXPECT_EQ(halfWidthCells(expected, 110, 102, "ABCDEFGHIJ"), 190);
    EXPECT_PLANE_EQ(machine(), expected);
}

TEST_F(PushButton, RefusedLabelCharacterEndsTheRunAfterTheBoxes) {
    paintBackground(5);
    // The carriage return is refused midway: the boxes and the A are already on the plane, and the
    // B is never drawn.
    EXPECT_THROW(drawButton(machine(), mouse, 100, 300, 100, 120, "A\rB"), ProgramEnd);
    Picture expected = expectedButton(100, 300, 100, 120, 5);
    halfWidthCells(expected, 110, 102, "A");
    EXPECT_PLANE_EQ(machine(), expected);
}

}  // namespace
}  // namespace vexa
