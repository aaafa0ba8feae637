// Writes the code page 932 table (src/machine/cp932_table.cpp) from glibc's
// CP932 conversion, one character at a time as the machine converts:
//     make_cp932_table OUTPUT
// Every byte 0x80-0xFF alone, every lead byte with every second byte, and
// every Unicode scalar value are put through iconv; what converts is kept. A
// result the table's form cannot hold (a second byte outside 0x40-0xFC, more
// than one character, a value past U+FFFF) stops the tool; what converts to
// nothing is kept as one range.
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/cp932_table.h"

namespace {

namespace cp932 = vexa::cp932;

// Owns one iconv descriptor for one direction; a copy would close it twice, hence no copying.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        // iconv_open reports failure as -1, not null. Throwing here means the destructor does not
        // run, so the bad descriptor is never closed.
        if (cd_ == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The whole of `in` as one conversion, or false.
    bool convert(const std::string& in, std::string& out) {
        // Puts the descriptor back in its initial state, so that a conversion that failed earlier
        // cannot affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[16];
        char* src = const_cast<char*>(in.data());
        char* dst = buf;
        std::size_t left = in.size(), room = sizeof buf;
        // An unfinished sequence counts as a failure too: a lead byte alone is rejected here,
        // which leaves its place in the one-byte table at 0. On failure `out` keeps its old
        // contents, so callers must look at the result first.
        if (iconv(cd_, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return false;
        out.assign(buf, static_cast<std::size_t>(dst - buf));
        return true;
    }

private:
    iconv_t cd_;
};

// U+3042, for example, becomes 0xE3 0x81 0x82. Surrogates are not turned away here; the caller has
// to skip them.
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

// The one BMP character, not U+0000, that `text` is in UTF-8; else the tool stops.
uint16_t onlyCharacter(const std::string& text, const std::string& what) {
    // Through uint8_t first, since a signed char would carry its sign into the upper bits and
    // spoil the shifts.
    const auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(text[i])); };
    uint32_t c = 0;
    if (text.size() == 1) c = b(0);
    else if (text.size() == 2) c = (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    else if (text.size() == 3) c = (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    // Encoding the result again catches what the length alone lets through: "AB" has two bytes and
    // decodes as one pair to 0x42, but utf8(0x42) is "B", so it is refused. An empty text or one
    // of four bytes leaves c at 0 and is refused as well.
    if (c == 0 || c > 0xFFFF || utf8(c) != text)
        throw std::runtime_error(what + " does not convert to one character of the table's range");
    return static_cast<uint16_t>(c);
}

// Pads to at least four digits and widens for larger values: 0x41 gives 0x0041, 0xE0001 gives
// 0xE0001.
std::string hex(unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", value);
    return buf;
}

// Both directions are put through iconv separately, because one cannot be derived from the other:
// in CP932 several byte pairs may decode to the same character, while encoding gives just one of
// them.
std::string table() {
    Converter decoder("UTF-8", "CP932"), encoder("CP932", "UTF-8");
    std::string out;

    // 0 marks a byte that does not convert; it cannot be mistaken for a result, since
    // onlyCharacter refuses U+0000. The two-byte table follows the same rule.
    std::vector<uint16_t> oneByte(128, 0);
    for (int b = 0x80; b <= 0xFF; ++b)
        if (decoder.convert(std::string(1, static_cast<char>(b)), out))
            oneByte[static_cast<std::size_t>(b - 0x80)] = onlyCharacter(out, "byte " + hex(b));

    std::vector<uint16_t> twoBytes(cp932::kLeadBytes * cp932::kTrailBytes, 0);
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        const int place = cp932::leadPlace(static_cast<uint8_t>(lead));
        if (place < 0) continue;  // never converted as the first of two bytes
        // Tries all 256 second bytes, not just those the table has room for, so that a pair
        // converting outside its range is noticed instead of silently lost.
        for (int trail = 0; trail <= 0xFF; ++trail) {
            if (!decoder.convert(std::string{static_cast<char>(lead), static_cast<char>(trail)}, out)) continue;
            const std::string what = "the bytes " + hex(static_cast<unsigned>(lead << 8 | trail));
            if (trail < cp932::kFirstTrail || trail >= cp932::kFirstTrail + cp932::kTrailBytes)
                throw std::runtime_error(what + " convert, but lie outside the table");
            // One row of kTrailBytes for each lead place: with second bytes 0x40-0xFC a row has
            // 189 entries, so place 1 with second byte 0x41 is entry 190.
            twoBytes[static_cast<std::size_t>(place * cp932::kTrailBytes + trail - cp932::kFirstTrail)] =
                onlyCharacter(out, what);
        }
    }

    // Collected apart from the main text because the count is written before the entries and sizes
    // their array.
    std::ostringstream encodings;
    int encodingCount = 0;
    uint32_t droppedFirst = 0, droppedLast = 0;  // none while first > last
    for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (!encoder.convert(utf8(c), out)) continue;
        const std::string what = "U+" + hex(c);
        // Must come before the check against U+FFFF: characters that convert to nothing may lie
        // above it, as they are kept only as a range. That range has no gaps: after U+0100 and
        // U+0101, dropping U+0103 next would throw.
        if (out.empty()) {
            // glibc leaves out the language tags, which a code page cannot show.
            if (droppedLast != 0 && droppedLast != c - 1)
                throw std::runtime_error(what + " converts to nothing, apart from the others that do");
            if (droppedLast == 0) droppedFirst = c;
            droppedLast = c;
            continue;
        }
        if (c > 0xFFFF) throw std::runtime_error(what + " converts, but lies outside the table");
        // Two bytes are packed with the lead byte high: 0x82 0xA0 becomes 0x82A0. A single byte
        // keeps its own value.
        unsigned bytes = 0;
        if (out.size() == 1) bytes = static_cast<uint8_t>(out[0]);
        else if (out.size() == 2 && cp932::leadPlace(static_cast<uint8_t>(out[0])) >= 0)
            bytes = static_cast<unsigned>(static_cast<uint8_t>(out[0]) << 8 | static_cast<uint8_t>(out[1]));
        else throw std::runtime_error(what + " converts to bytes the table cannot hold");
        // The loop runs upwards, so the entries come out sorted by code point, each code point at
        // most once.
        encodings << "{" << hex(c) << "," << hex(bytes) << "},\n";
        ++encodingCount;
    }

    std::ostringstream text;
    text << "// Generated by tools/make_cp932_table from glibc's CP932 conversion. Do not\n"
            "// edit: the test Tables.Cp932TableIsWhatItsToolWrites regenerates it and compares.\n"
            "#include \"machine/cp932_table.h\"\n\n"
            "namespace vexa::cp932 {\n\n"
            "const uint16_t kOneByte[128] = {\n";
    for (std::size_t i = 0; i < oneByte.size(); ++i) text << hex(oneByte[i]) << (i % 16 == 15 ? ",\n" : ",");
    text << "};\n\nconst uint16_t kTwoBytes[kLeadBytes * kTrailBytes] = {\n";
    for (int lead = 0; lead < cp932::kLeadBytes; ++lead) {
        for (int t = 0; t < cp932::kTrailBytes; ++t)
            text << hex(twoBytes[static_cast<std::size_t>(lead * cp932::kTrailBytes + t)]) << ",";
        text << "\n";
    }
    text << "};\n\nconst uint32_t kDroppedFirst = " << hex(droppedFirst) << ";\n"
         << "const uint32_t kDroppedLast = " << hex(droppedLast) << ";\n"
         << "\nconst int kEncodingCount = " << encodingCount << ";\n\n"
         << "const Encoding kEncodings[" << encodingCount << "] = {\n"
         << encodings.str() << "};\n\n}  // namespace vexa::cp932\n";
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_cp932_table OUTPUT\n";
        return 2;
    }
    try {
        // The whole text is made before the output is opened, so a conversion that stops the tool
        // does not truncate an existing table.
        const std::string text = table();
        std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
        // Flushed here because an error met only when the destructor closes the stream would go
        // unnoticed and the tool would return 0.
        if (!(out << text) || !out.flush()) throw std::runtime_error(std::string("cannot write ") + argv[1]);
    } catch (const std::exception& e) {
        std::cerr << "make_cp932_table: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
