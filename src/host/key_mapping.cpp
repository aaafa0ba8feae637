#include "host/key_mapping.h"

#include "machine/sjis.h"

namespace vexa {

std::vector<Bytes> keyTextsOf(const std::string& utf8) {
    std::vector<Bytes> keys;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = utf8Length(utf8, i);
        if (n == 0) {  // a byte that starts no character types nothing
            ++i;
            continue;
        }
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

const char* codeOfKey(CodeKey key) {
    switch (key) {
    case CodeKey::kEscape: return "\x1b";
    case CodeKey::kReturn: return "\r";
    case CodeKey::kBackspace: return "\x08";
    case CodeKey::kTab: return "\t";
    case CodeKey::kDelete: return "\x7f";
    case CodeKey::kUp: return "\x0b";
    case CodeKey::kDown: return "\x0a";
    case CodeKey::kLeft: return "\x08";
    case CodeKey::kRight: return "\x0c";
    }
    return nullptr;
}

}  // namespace vexa
