#include "machine/sjis.h"

#include <iconv.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "machine/dos/dos_names.h"

namespace vexa {

namespace {

// One character through iconv; false when it does not convert.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool convert(const char* in, std::size_t len, std::string& out) {
        std::lock_guard lock(mutex_);
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* src = const_cast<char*>(in);
        char* dst = buf;
        std::size_t left = len, room = sizeof buf;
        if (iconv(cd_, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return false;
        out.append(buf, static_cast<std::size_t>(dst - buf));
        return true;
    }

private:
    iconv_t cd_;
    std::mutex mutex_;
};

Converter& fromCp932() {
    static Converter c("UTF-8", "CP932");
    return c;
}
Converter& toCp932() {
    static Converter c("CP932", "UTF-8");
    return c;
}

void escapeByte(uint8_t b, std::string& out) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

}  // namespace

std::size_t utf8Length(const std::string& text, std::size_t i) {
    if (i >= text.size()) return 0;
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x80) return 1;
    const std::size_t n = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return 0;
    // The second byte's range shuts out overlong forms, surrogates and code
    // points past U+10FFFF; the others are plain continuation bytes.
    const auto second = static_cast<uint8_t>(text[i + 1]);
    const uint8_t low = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    const uint8_t high = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

namespace {

enum class Unconvertible { kEscape, kKeep };

std::string fromCp932Text(const Bytes& bytes, bool escapeControls, Unconvertible unconvertible) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            if (escapeControls && (b < 0x20 || b == 0x7F)) escapeByte(b, out);
            else out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        const std::size_t len = isLeadByte(b) && i + 1 < bytes.size() ? 2 : 1;
        if (fromCp932().convert(bytes.data() + i, len, out)) {
            i += len;
        } else {
            if (unconvertible == Unconvertible::kEscape) escapeByte(b, out);
            else out.push_back(static_cast<char>(b));
            ++i;
        }
    }
    return out;
}

}  // namespace

std::string cp932ToUtf8(const Bytes& bytes, bool escapeControls) {
    return fromCp932Text(bytes, escapeControls, Unconvertible::kEscape);
}

std::string cp932ToHostName(const Bytes& bytes) { return fromCp932Text(bytes, false, Unconvertible::kKeep); }

Bytes utf8ToCp932(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = utf8Length(text, i);
        if (len == 0) {
            out.push_back(text[i++]);
        } else {
            if (!toCp932().convert(text.data() + i, len, out)) out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

uint16_t sjisToJis(uint8_t lead, uint8_t trail) {
    if (!isLeadByte(lead) || !isTrailByte(trail)) return 0;
    int row = (lead <= 0x9F ? lead - 0x70 : lead - 0xB0) * 2;
    int col;
    if (trail >= 0x9F) {
        col = trail - 0x7E;
    } else {
        --row;
        col = trail - (trail >= 0x80 ? 0x20 : 0x1F);
    }
    if (row < 0x21 || row > 0x7E) return 0;
    return static_cast<uint16_t>((row << 8) | col);
}

}  // namespace vexa
