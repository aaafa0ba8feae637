// Graphic text: one line of Shift-JIS text drawn into the graphics plane by
// the graphics BIOS's character service.
#pragma once

#include <cstdint>
#include <optional>

#include "platform.h"

namespace vexa {

struct TextItem {
    int16_t x = 0;
    int16_t y = 0;
    Bytes text;
    int16_t foreColour = 0;
    int16_t backColour = 0;
};

// The JIS cell code (row byte << 8 | column byte) and pen advance of one character.
struct CellCode {
    uint16_t code = 0;
    int width = 0;
};

// The cell of a one-byte character (trail < 0) or of a two-byte one; nullopt
// where the character cannot be drawn (error 5 for drawText).
std::optional<CellCode> cellCodeOf(int lead, int trail = -1);

// The graphics BIOS work segment, found by briefly intercepting interrupt 0xAF.
uint16_t findGraphicsWorkSegment(Platform& platform);

// Draws the item's text; the caller's item is not changed.
void drawText(Platform& platform, TextItem item);

}  // namespace vexa
