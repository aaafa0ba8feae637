/*
 * Converts text between code page 932 and UTF-8 by table, one character at a time. Both decoders
 * share one loop and differ in what becomes of a byte that has no character: escaped for reading,
 * or kept for a host name. The encoder measures each UTF-8 character, takes its code point and
 * searches a table for its bytes. Input that does not convert never stops a conversion, since each
 * loop moves on by at least one byte.
 */
#include "machine/sjis.h"

#include <algorithm>
#include <cstdio>

#include "machine/cp932_table.h"
#include "sjis_text.h"

namespace vexa {

namespace {

// Three bytes are the longest form needed, as the codes come from 16-bit table values: U+3042
// becomes E3 81 82.
void appendUtf8(uint32_t c, std::string& out) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The character of one byte (0x80 and up) or of a lead byte and the byte
// after it, appended as UTF-8; false when it has none.
bool appendCharacter(const char* in, std::size_t len, std::string& out) {
    const auto first = static_cast<uint8_t>(in[0]);
    uint16_t c = 0;
    if (len == 1) {
        c = cp932::kOneByte[first - 0x80];
    } else {
        // Signed, so that a second byte below the first valid trail goes negative and fails the
        // range check instead of indexing outside the table.
        const int trail = static_cast<uint8_t>(in[1]) - cp932::kFirstTrail;
        if (trail >= 0 && trail < cp932::kTrailBytes)
            c = cp932::kTwoBytes[cp932::leadPlace(first) * cp932::kTrailBytes + trail];
    }
    // Zero in either table, or a trail out of range, means no character.
    if (c == 0) return false;
    appendUtf8(c, out);
    return true;
}

// The code point of the well-formed UTF-8 character of `len` bytes at `in`.
uint32_t codePoint(const char* in, std::size_t len) {
    const auto b = [in](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(in[i])); };
    switch (len) {
    case 1: return b(0);
    case 2: return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3: return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default: return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    }
}

// A character in code page 932 appended; false when the code page lacks it.
bool appendCp932(uint32_t c, Bytes& out) {
    // Characters in this range count as converted but add nothing, so they vanish from the result
    // instead of passing through as UTF-8.
    if (c >= cp932::kDroppedFirst && c <= cp932::kDroppedLast) return true;
    if (c > 0xFFFF) return false;
    const cp932::Encoding* const end = cp932::kEncodings + cp932::kEncodingCount;
    // The binary search relies on kEncodings being sorted by code point.
    const cp932::Encoding* found = std::lower_bound(
        cp932::kEncodings, end, c, [](const cp932::Encoding& e, uint32_t code) { return e.codePoint < code; });
    if (found == end || found->codePoint != c) return false;
    // Two-byte codes are stored as one number, lead byte high: 0x82A0 goes out as 82 then A0.
    if (found->bytes > 0xFF) out.push_back(static_cast<char>(found->bytes >> 8));
    out.push_back(static_cast<char>(found->bytes & 0xFF));
    return true;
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
    // After E0 the second byte starts at A0, as E0 A0 80 is U+0800, the first character that needs
    // three bytes; after ED it ends at 9F, just below the surrogates at U+D800.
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
        // A lead byte that ends the text is tried alone, so the byte after it is never read past
        // the end.
        const std::size_t len = isLeadByte(b) && i + 1 < bytes.size() ? 2 : 1;
        if (appendCharacter(bytes.data() + i, len, out)) {
            i += len;
        } else {
            if (unconvertible == Unconvertible::kEscape) escapeByte(b, out);
            else out.push_back(static_cast<char>(b));
            // Just the first byte is given up, even of a pair, so the next one is read afresh: 82
            // 22 gives an escaped 82 and then a plain quote mark.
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
            if (!appendCp932(codePoint(text.data() + i, len), out)) out.append(text, i, len);
            i += len;
        }
    }
    return out;
}

}  // namespace vexa
