// The Shinonome 16-dot bitmap fonts rendered through FreeType: what the
// character generator's table is made from when the program is built, and
// what the tests hold that table against. Never part of a run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/pc98/char_generator.h"

namespace vexa::tools {

class ShinonomeFonts {
public:
    // The fonts shnmk16 and shnm8x16r (.pcf.gz or .pcf) in `directory`.
    // Throws std::runtime_error naming what is missing or broken.
    explicit ShinonomeFonts(const std::string& directory);
    ~ShinonomeFonts();
    ShinonomeFonts(const ShinonomeFonts&) = delete;
    ShinonomeFonts& operator=(const ShinonomeFonts&) = delete;

    // The 16-wide pattern of a JIS code in the kanji font, empty when the
    // font lacks it.
    Glyph kanji(uint16_t jisCode) const;
    // The 8-wide pattern of a JIS X 0201 byte in the half-width font.
    Glyph halfWidth(uint8_t byte) const;

private:
    struct Faces;
    std::unique_ptr<Faces> faces_;
};

}  // namespace vexa::tools
