/*
 * Paints a button as nested filled boxes with the label on top, and leaves showMouse to the
 * caller, even when an empty label draws nothing.
 */
#include "kit/push_button.h"

#include <cmath>

#include "kit/graphic_text.h"
#include "kit/mouse.h"

namespace vexa {

void drawButton(Platform& platform, MouseServices& mouse, float x1, float x2, float y1, float y2, const Bytes& label) {
    mouse.hideMouse();
    if (label.empty()) return;

    platform.gfxLine(x1, y1, x2, y2, 0, 0xFFFF, 2);
    platform.gfxLine(x1 + 1, y1 + 1, x2 - 2, y2 - 2, 15, 0xFFFF, 2);
    // Starts one pixel further in, so colour 15 stays visible only at left and top.
    platform.gfxLine(x1 + 2, y1 + 2, x2 - 2, y2 - 2, 8, 0xFFFF, 2);

    TextItem item;
    item.x = static_cast<int16_t>(std::lround(x1 + 10));
    item.y = static_cast<int16_t>(std::lround(y1 + 2));
    item.text = label;
    item.foreColour = 0;
    item.backColour = 8;
    drawText(platform, item);
}

}  // namespace vexa
