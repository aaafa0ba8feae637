// Shift-JIS as both sides hold it: the texts the program shows, and the
// byte rules of code page 932 that the program's drawing and the machine's
// names, screens and fonts all follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vexa {

// The bytes are what is drawn and traced; the UTF-8 beside them is for reading
// and grepping. A test proves that each pair says the same.
struct SjisText {
    std::u8string_view utf8;
    std::string_view bytes;  // exact Shift-JIS (code page 932)

    std::string sjis() const { return std::string(bytes); }
};

// Code page 932's first and second bytes of a two-byte character.
inline bool isLeadByte(std::uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool isTrailByte(std::uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
// A two-byte character starts at text[i].
inline bool isTwoByteAt(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && isLeadByte(static_cast<std::uint8_t>(text[i])) &&
           isTrailByte(static_cast<std::uint8_t>(text[i + 1]));
}

// The JIS X 0208 code (row << 8 | column, each 0x21 to 0x7E) of a two-byte
// character; 0 when the pair is none or lies past row 0x7E.
inline std::uint16_t sjisToJis(std::uint8_t lead, std::uint8_t trail) {
    if (!isLeadByte(lead) || !isTrailByte(trail)) return 0;
    int row = (lead <= 0x9F ? lead - 0x70 : lead - 0xB0) * 2;
    int column;
    if (trail >= 0x9F) {
        column = trail - 0x7E;
    } else {
        --row;
        column = trail - (trail >= 0x80 ? 0x20 : 0x1F);
    }
    if (row < 0x21 || row > 0x7E) return 0;
    return static_cast<std::uint16_t>(row << 8 | column);
}

}  // namespace vexa
