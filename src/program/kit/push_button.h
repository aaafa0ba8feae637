// The push button with its raised edge.
#pragma once

#include "platform.h"

namespace vexa {

class MouseServices;

void drawButton(Platform& platform, MouseServices& mouse, float x1, float x2, float y1, float y2, const Bytes& label);

}  // namespace vexa
