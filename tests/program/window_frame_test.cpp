#include "kit/window_frame.h"

#include <gtest/gtest.h>

#include "kit_fixture.h"

namespace vexa {
namespace {

// The finished frame as it should look, region by region, painted over a
// background; later regions lie in front of earlier ones.
Picture expectedWindow(int x1, int x2, int y1, int y2, bool document, int background) {
    Picture p(background);
    p.box(x1, y1, x2 + 2, y2 + 2, 0);        // outline and drop edge
    p.box(x1 + 1, y1 + 1, x2, y2, 15);       // body
    p.box(x1 + 1, y1 + 1, x2, y1 + 19, 8);   // title bar
    p.box(x1 + 1, y1 + 20, x2, y1 + 20, 0);  // its rule

    const int stripeEnd = document ? x2 - 27 : x2 - 4;
    for (int y = y1 + 4; y <= y1 + 16; y += 2) {
        p.box(x1 + 4, y, x1 + 9, y, 7);
        p.box(x1 + 27, y, stripeEnd, y, 7);
        if (document) p.box(x2 - 8, y, x2 - 4, y, 7);
    }

    // Close box: a bevel of 2 and 8 around a face of 7.
    p.box(x1 + 12, y1 + 4, x1 + 24, y1 + 16, 8);
    p.box(x1 + 12, y1 + 4, x1 + 24, y1 + 4, 2);
    p.box(x1 + 12, y1 + 4, x1 + 12, y1 + 16, 2);
    p.box(x1 + 23, y1 + 6, x1 + 23, y1 + 15, 2);
    p.box(x1 + 14, y1 + 15, x1 + 23, y1 + 15, 2);
    p.box(x1 + 14, y1 + 6, x1 + 22, y1 + 14, 7);
    if (!document) return p;

    // Right title box.
    p.box(x2 - 26, y1 + 4, x2 - 9, y1 + 16, 8);
    p.outline(x2 - 24, y1 + 4, x2 - 11, y1 + 16, 0);
    p.outline(x2 - 24, y1 + 4, x2 - 18, y1 + 10, 0);

    // Help band: two rules joined at both ends.
    p.outline(x1, y1 + 40, x2 + 1, y1 + 42, 0);

    // Scroll bar: its dividing column and rules, the track hatched over them.
    p.box(x2 - 16, y1 + 42, x2 - 16, y2, 0);
    for (int y : {y1 + 58, y2 - 33, y2 - 16}) p.box(x2 - 16, y, x2, y, 0);
    for (int x = x2 - 14; x <= x2; x += 2) p.box(x, y1 + 58, x, y2 - 33, 8);

    // Corner box: two overlapping squares, the upper-left one in front.
    p.outline(x2 - 11, y2 - 11, x2 - 2, y2 - 2, 0);
    p.box(x2 - 13, y2 - 13, x2 - 6, y2 - 6, 15);
    p.outline(x2 - 13, y2 - 13, x2 - 6, y2 - 6, 0);
    return p;
}

class WindowFrame : public KitMachineTest {};

TEST_F(WindowFrame, PlainWindowLooksAsDrawnAndAsksForAPlainOneAnew) {
    paintBackground(5);
    mouse.showMouse();
    WindowRect rect{150, 450, 50, 240, 1};
    drawWindow(machine(), mouse, rect);

    EXPECT_PLANE_EQ(machine(), expectedWindow(150, 450, 50, 240, false, 5));
    EXPECT_EQ(rect.style, 0);
    EXPECT_EQ(rect.x1, 150);
    EXPECT_EQ(rect.y2, 240);
    EXPECT_FALSE(machine().mouse().visible());
    EXPECT_EQ(mouse.pointerVisible(), 0);
}

TEST_F(WindowFrame, AnyOtherStyleDrawsTheDocumentWindowAndKeepsIt) {
    for (float style : {0.0f, 2.0f, -1.0f}) {
        SCOPED_TRACE(testing::Message() << "style " << style);
        paintBackground(5);
        WindowRect rect{100, 500, 40, 350, style};
        drawWindow(machine(), mouse, rect);
        EXPECT_PLANE_EQ(machine(), expectedWindow(100, 500, 40, 350, true, 5));
        EXPECT_EQ(rect.style, style);
    }
}

TEST_F(WindowFrame, SecondCallWithoutAskingAgainDrawsADocumentWindow) {
    paintBackground(5);
    WindowRect rect{180, 480, 80, 220, 1};
    drawWindow(machine(), mouse, rect);
    drawWindow(machine(), mouse, rect);
    EXPECT_PLANE_EQ(machine(), expectedWindow(180, 480, 80, 220, true, 5));
}

// The viewer's window covers the menu's completely; its drop edge and the end
// of its help band fall off the plane, and the title bar's fill stops at the
// plane's edge.
TEST_F(WindowFrame, FullScreenDocumentWindowCoversThePictureBeneath) {
    WindowRect menu{150, 450, 50, 240, 1};
    drawWindow(machine(), mouse, menu);
    WindowRect viewer{0, 639, 0, 399, 0};
    drawWindow(machine(), mouse, viewer);

    EXPECT_PLANE_EQ(machine(), expectedWindow(0, 639, 0, 399, true, 5));
    const auto& plane = machine().plane();
    EXPECT_EQ(plane.at(639, 1), 8);
    EXPECT_EQ(plane.at(639, 19), 8);
    EXPECT_EQ(plane.at(622, 100), 15);
    EXPECT_EQ(plane.at(623, 100), 0);  // the scroll bar's dividing column
    EXPECT_EQ(plane.at(624, 50), 15);  // inside the up-arrow cell
    EXPECT_EQ(plane.at(624, 58), 0);
    EXPECT_EQ(plane.at(625, 366), 8);   // a hatch line over the rule above the down arrow
    EXPECT_EQ(plane.at(624, 367), 15);  // inside the down-arrow cell
    EXPECT_EQ(plane.at(624, 383), 0);
}

}  // namespace
}  // namespace vexa
