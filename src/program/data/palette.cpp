#include "data/palette.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vexa {

namespace {

// The number at the start of a field, as the DOS BASIC's VAL reads it:
// blanks skipped, an optional sign, digits; no digits give 0.
double fieldValue(const Bytes& field) {
    std::string digits;
    bool seenSign = false, seenDigit = false, seenPoint = false;
    for (char c : field) {
        if (c == ' ' || c == '\t') continue;
        if ((c == '-' || c == '+') && !seenSign && !seenDigit && !seenPoint) {
            seenSign = true;
            digits.push_back(c);
        } else if (c >= '0' && c <= '9') {
            seenDigit = true;
            digits.push_back(c);
        } else if (c == '.' && !seenPoint) {
            seenPoint = true;
            digits.push_back(c);
        } else {
            break;
        }
    }
    return seenDigit ? std::strtod(digits.c_str(), nullptr) : 0.0;
}

// A value in hexadecimal as the DOS BASIC's HEX$ writes it: upper-case, no
// leading zeros; a negative value as its 32-bit two's complement.
std::string hexText(double value) {
    const auto whole = static_cast<int64_t>(std::llround(value));
    char buf[24];
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(static_cast<uint32_t>(whole)));
    return buf;
}

}  // namespace

int paletteCode(const Bytes& item, int entry) {
    const std::size_t k = entry >= 10 ? 1 : 0;
    std::string joined;
    for (std::size_t start : {3 + k, 6 + k, 9 + k}) {
        const Bytes field = start - 1 < item.size() ? item.substr(start - 1, 2) : Bytes{};
        joined += hexText(fieldValue(field));
    }
    // The joined digits read as one number; past INT32_MAX it stays there,
    // which the palette refuses like any code above 4095.
    uint64_t code = 0;
    for (char c : joined) {
        code = code * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'A' + 10);
        if (code > static_cast<uint64_t>(INT_MAX)) return INT_MAX;
    }
    return static_cast<int>(code);
}

void loadPalette(Platform& platform, const Bytes& dataDir) {
    platform.fileOpenRead(dataDir + "vexa.PAL", 1);
    for (int n = 0; n <= 15; ++n) {
        const Bytes item = platform.fileReadItem(1);
        platform.gfxSetPalette(n, paletteCode(item, n));
    }
    platform.fileClose(1);
}

}  // namespace vexa
