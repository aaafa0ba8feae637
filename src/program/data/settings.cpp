#include "data/settings.h"

namespace vexa {

void loadSettings(Platform& platform, const Bytes& dataDir, std::vector<Bytes>& settingsLines) {
    platform.fileOpenRead(dataDir + "vexa.ini", 1);
    for (std::size_t n = 0; n <= 15 && n < settingsLines.size(); ++n) {
        if (platform.fileAtEnd(1)) break;
        settingsLines[n] = platform.fileReadItem(1);
    }
    platform.fileClose(1);
}

namespace {

// Byte `pos` (counted from 1) of a text; 0 past its end, which is no blank
// and no "=".
char byteAt(const Bytes& text, std::size_t pos) { return pos >= 1 && pos <= text.size() ? text[pos - 1] : '\0'; }

}  // namespace

// The lookup reads no item past its 82nd byte: "=" by byte 11, then the
// separator, 31 blanks and 40 bytes of value.
static_assert(11 + 1 + 31 + 40 - 1 <= kItemBytesKept, "a setting reaches further than an item keeps");

Bytes findSetting(const std::vector<Bytes>& settingsLines, const Bytes& lowerKey, const Bytes& upperKey) {
    const std::size_t keyLength = lowerKey.size();
    auto line = [&](std::size_t n) -> const Bytes& {
        static const Bytes empty;
        return n < settingsLines.size() ? settingsLines[n] : empty;
    };
    // Each search simply runs out at its bound: a key found nowhere leaves
    // item 11 examined, an item without "=" leaves 11 as its place.
    std::size_t n = 1;
    for (; n <= 10; ++n) {
        const Bytes head = line(n).substr(0, keyLength);
        if (head == lowerKey || head == upperKey.substr(0, keyLength)) break;
    }
    const Bytes& item = line(n);
    std::size_t e = 1;
    for (; e <= 10; ++e)
        if (byteAt(item, e) == '=') break;
    std::size_t s = 1;
    for (; s <= 30; ++s)
        if (byteAt(item, e + 1 + s) != ' ') break;
    const std::size_t p = e + 1 + s;
    std::size_t v = 1;
    for (; v <= 40; ++v)
        if (byteAt(item, p + v - 1) == ' ') break;
    if (p > item.size()) return {};
    return item.substr(p - 1, v - 1);
}

}  // namespace vexa
