#include "kit/window_frame.h"

#include "kit/mouse.h"

namespace vexa {

namespace {

constexpr uint16_t kSolid = 0xFFFF;

void line(Platform& p, float x1, float y1, float x2, float y2, int colour) {
    p.gfxLine(x1, y1, x2, y2, colour, kSolid, 0);
}
void box(Platform& p, float x1, float y1, float x2, float y2, int colour) {
    p.gfxLine(x1, y1, x2, y2, colour, kSolid, 1);
}
void filledBox(Platform& p, float x1, float y1, float x2, float y2, int colour) {
    p.gfxLine(x1, y1, x2, y2, colour, kSolid, 2);
}

}  // namespace

void drawWindow(Platform& platform, MouseServices& mouse, WindowRect& rect) {
    Platform& p = platform;
    const float x1 = rect.x1, x2 = rect.x2, y1 = rect.y1, y2 = rect.y2;

    mouse.hideMouse();

    // Outline with its drop edge, body, and the title bar closed by its rule.
    filledBox(p, x1, y1, x2 + 2, y2 + 2, 0);
    filledBox(p, x1 + 1, y1 + 1, x2, y2, 15);
    line(p, x1, y1 + 20, x2, y1 + 20, 0);
    p.gfxFill(x1 + 10, y1 + 2, 8, 0);
    for (float y = y1 + 4; y <= y1 + 16; y += 2) line(p, x1 + 4, y, x2 - 4, y, 7);

    // Close box.
    filledBox(p, x1 + 10, y1 + 4, x1 + 26, y1 + 16, 8);
    filledBox(p, x1 + 12, y1 + 4, x1 + 24, y1 + 16, 2);
    filledBox(p, x1 + 13, y1 + 5, x1 + 24, y1 + 16, 8);
    filledBox(p, x1 + 14, y1 + 6, x1 + 23, y1 + 15, 2);
    filledBox(p, x1 + 14, y1 + 6, x1 + 22, y1 + 14, 7);

    // A plain window is asked for anew each time.
    if (rect.style == 1) {
        rect.style = 0;
        return;
    }

    // Right title box.
    filledBox(p, x2 - 9, y1 + 4, x2 - 26, y1 + 16, 8);
    box(p, x2 - 11, y1 + 4, x2 - 24, y1 + 16, 0);
    box(p, x2 - 24, y1 + 4, x2 - 18, y1 + 10, 0);

    // Help band.
    box(p, x1, y1 + 40, x2 + 1, y1 + 42, 0);

    // Scroll bar: its cells, then the hatched track over the rules.
    line(p, x2 - 16, y1 + 42, x2 - 16, y2, 0);
    line(p, x2 - 16, y1 + 58, x2, y1 + 58, 0);
    line(p, x2 - 16, y2 - 16, x2, y2 - 16, 0);
    line(p, x2 - 16, y2 - 33, x2, y2 - 33, 0);
    for (float x = x2 - 14; x <= x2; x += 2) line(p, x, y1 + 58, x, y2 - 33, 8);

    // Corner box: two overlapping squares.
    box(p, x2 - 11, y2 - 11, x2 - 2, y2 - 2, 0);
    filledBox(p, x2 - 13, y2 - 13, x2 - 6, y2 - 6, 15);
    box(p, x2 - 13, y2 - 13, x2 - 6, y2 - 6, 0);
}

}  // namespace vexa
