// A text the program shows, as people read it and as the machine holds it.
#pragma once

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

}  // namespace vexa
