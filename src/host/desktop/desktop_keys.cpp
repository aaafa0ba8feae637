#include "host/desktop/desktop_keys.h"

#include <algorithm>

#include "machine/sjis.h"

namespace vexa {

namespace {

std::size_t utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;  // a stray byte: on its own, and dropped below
}

}  // namespace

std::vector<Bytes> keyTextsOf(const std::string& utf8) {
    std::vector<Bytes> keys;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = std::min(utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
        const std::string character = utf8.substr(i, n);
        i += n;
        const Bytes key = utf8ToCp932(character);
        // The converter hands back what it cannot convert unchanged; no
        // character of code page 932 looks like its own UTF-8, except ASCII.
        const bool converted = static_cast<unsigned char>(character[0]) < 0x80 || key != character;
        if (converted && !key.empty()) keys.push_back(key);
    }
    return keys;
}

}  // namespace vexa
