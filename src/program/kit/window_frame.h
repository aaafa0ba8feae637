// The window frame every screen sits in.
#pragma once

#include "platform.h"

namespace vexa {

class MouseServices;

// style 1 asks for a plain window and is set back to 0 by drawWindow; any
// other value draws the document window and is left alone.
struct WindowRect {
    float x1 = 0;
    float x2 = 0;
    float y1 = 0;
    float y2 = 0;
    float style = 0;
};

void drawWindow(Platform& platform, MouseServices& mouse, WindowRect& rect);

}  // namespace vexa
