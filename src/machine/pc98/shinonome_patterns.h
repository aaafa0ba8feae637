// The character generator's patterns, rendered from the Shinonome fonts when
// the program is built (tools/make_font_table writes shinonome_patterns.cpp),
// so that a run reads no font file.
#pragma once

#include <cstdint>

#include "machine/pc98/char_generator.h"

namespace vexa::shinonome {

// The JIS X 0208 grid: rows and columns 0x21 to 0x7E. No pattern lies outside it.
inline constexpr int kGridFirst = 0x21;
inline constexpr int kGridSize = 94;

// Every distinct 16 x 16 pattern of the kanji font once; the first is the empty one.
extern const int kCellPatternCount;
extern const Glyph kCellPatterns[];
// For the cell at grid row r, column c (from 0), kCellIndex[r * kGridSize + c]
// is its pattern's place in kCellPatterns.
extern const uint16_t kCellIndex[kGridSize * kGridSize];
// The 8 x 16 patterns of the half-width font, by JIS X 0201 byte.
extern const Glyph kHalfWidthPatterns[256];

}  // namespace vexa::shinonome
