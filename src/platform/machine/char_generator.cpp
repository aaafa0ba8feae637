// placeholder until the generator lands
#include "platform/machine/char_generator.h"
namespace vexa {
namespace {
class Blank : public CharGenerator {
public:
    // The high byte alone decides: 0x2A21 lies within 0x29 to 0x2B and gives half_, 0x3021 gives
    // full_.
    const Glyph& cell(uint16_t code) override { return (code >> 8) >= 0x29 && (code >> 8) <= 0x2B ? half_ : full_; }
    const Glyph& halfWidth(uint8_t) override { return half_; }
private:
    // Both accessors hand out references to these members, so a glyph lives only as long as its
    // generator.
    Glyph full_{16, {}};
    Glyph half_{8, {}};
};
}  // namespace
std::unique_ptr<CharGenerator> openShinonomeGenerator() { return std::make_unique<Blank>(); }
std::unique_ptr<CharGenerator> blankGenerator() { return std::make_unique<Blank>(); }
}  // namespace vexa
