// The push button with its raised edge.
#pragma once

#include "kit/mouse.h"
#include "platform.h"

namespace vexa {

void drawButton(Platform& platform, MouseServices& mouse, float x1, float x2, float y1, float y2, const Bytes& label);

}  // namespace vexa
