// Code page 932 through the machine's table against glibc's CP932 conversion,
// which the table was made from: every one- and two-byte sequence in, every
// Unicode scalar value out, converted a character at a time as the machine
// did through iconv.
#include <iconv.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "machine/dos/dos_names.h"
#include "machine/sjis.h"
#include "sjis_text.h"

namespace vexa {
namespace {

// Owns one conversion descriptor from construction to destruction. Copying is deleted because two
// owners would close the same descriptor twice.
class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // iconv_open reports failure as -1 cast to the handle type, not as null. Throwing here
        // also keeps the destructor from running, so iconv_close never gets that value.
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no iconv conversion");
    }
    ~Iconv() { iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts one character and appends the result to `out`. On failure `out` is left as it was,
    // so callers can add their own fallback without undoing a partial result.
    bool convert(const char* in, std::size_t len, std::string& out) {
        // With null buffers the call returns the descriptor to its initial state, so a sequence
        // that failed earlier cannot affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* src = const_cast<char*>(in);
        char* dst = buf;
        std::size_t left = len, room = sizeof buf;
        // A sequence that is invalid or cut short gives -1. Other non-zero results count
        // irreversible conversions and are accepted.
        if (iconv(cd_, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return false;
        out.append(buf, static_cast<std::size_t>(dst - buf));
        return true;
    }

private:
    iconv_t cd_;
};

void escape(uint8_t b, std::string& out) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    out += buf;
}

// The conversions as they were written over iconv.
std::string viaIconv(Iconv& decoder, const Bytes& bytes, bool escapeControls, bool keepUnconvertible) {
    std::string out;
    // The step is chosen in the body: one byte for ASCII or a failure, `len` bytes for a converted
    // character.
    for (std::size_t i = 0; i < bytes.size();) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        if (b < 0x80) {
            if (escapeControls && (b < 0x20 || b == 0x7F)) escape(b, out);
            else out.push_back(static_cast<char>(b));
            ++i;
            continue;
        }
        // A lead byte at the very end has no partner, so it is tried alone.
        const std::size_t len = isLeadByte(b) && i + 1 < bytes.size() ? 2 : 1;
        if (decoder.convert(bytes.data() + i, len, out)) {
            i += len;
        } else {
            if (keepUnconvertible) out.push_back(static_cast<char>(b));
            else escape(b, out);
            // Only the first byte of a failed pair is consumed, and the second is then read
            // afresh: 81 20 gives the text \x81 followed by a plain space.
            ++i;
        }
    }
    return out;
}

// Encodes one code point without checking it, so the caller must leave out surrogates. For
// example, U+3042 takes the three-byte branch and gives E3 81 82.
std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | c >> 6);
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | c >> 12);
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | c >> 18);
        s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::string hex(const std::string& bytes) {
    std::string out;
    for (char c : bytes) escape(static_cast<uint8_t>(c), out);
    return out;
}

TEST(Cp932Table, EveryOneAndTwoByteSequenceConvertsAsIconvDoes) {
    Iconv decoder("UTF-8", "CP932");
    int differing = 0, converted = 0;
    const auto check = [&](const Bytes& in) {
        for (const bool escapeControls : {false, true}) {
            const std::string expected = viaIconv(decoder, in, escapeControls, false);
            // The count rises only on a mismatch, and only the first five are printed, so a broken
            // table does not flood the log.
            if (cp932ToUtf8(in, escapeControls) != expected && ++differing <= 5)
                ADD_FAILURE() << hex(in) << (escapeControls ? " escaped" : "") << ": " << expected;
        }
        const std::string expected = viaIconv(decoder, in, false, true);
        if (cp932ToHostName(in) != expected && ++differing <= 5) ADD_FAILURE() << hex(in) << " as a name: " << expected;
        if (expected.find("\\x") == std::string::npos && in.size() == 2 && isLeadByte(static_cast<uint8_t>(in[0])))
            ++converted;
    };
    for (int b = 0; b <= 0xFF; ++b) check(Bytes(1, static_cast<char>(b)));
    // Leads below 0x80 are included too, which tests two single bytes in a row as well as real
    // pairs.
    for (int lead = 0; lead <= 0xFF; ++lead)
        for (int trail = 0; trail <= 0xFF; ++trail) check(Bytes{static_cast<char>(lead), static_cast<char>(trail)});
    EXPECT_EQ(differing, 0);
    EXPECT_GT(converted, 9000);  // the two-byte characters are there, not only the bytes passed through
}

TEST(Cp932Table, EveryUnicodeCharacterConvertsAsIconvDoes) {
    Iconv encoder("CP932", "UTF-8");
    int differing = 0;
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        // Surrogates are not scalar values and have no valid UTF-8 form.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const std::string in = utf8(c);
        Bytes expected;
        // A character that CP932 lacks is expected to come through as its own UTF-8 bytes.
        if (!encoder.convert(in.data(), in.size(), expected)) expected = in;
        if (utf8ToCp932(in) != expected && ++differing <= 5)
            ADD_FAILURE() << std::hex << "U+" << c << ": " << hex(expected) << ", not " << hex(utf8ToCp932(in));
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(utf8ToCp932(utf8(0x3042)), "\x82\xA0");  // a kana, so that the table is not empty
}

}  // namespace
}  // namespace vexa
