// Code page 932 as glibc's CP932 conversion has it, taken from that
// conversion when the program is built (tools/make_cp932_table writes
// cp932_table.cpp), so that a run needs no iconv.
#pragma once

#include <cstdint>

namespace vexa::cp932 {

// The lead bytes 0x81-0x9F and 0xE0-0xFC in order, and the second bytes
// 0x40-0xFC that can follow them.
inline constexpr int kLeadBytes = 60;
inline constexpr int kFirstTrail = 0x40;
inline constexpr int kTrailBytes = 0xFC - 0x40 + 1;

// A lead byte's place among the lead bytes, or -1.
constexpr int leadPlace(uint8_t b) {
    return b >= 0x81 && b <= 0x9F ? b - 0x81 : b >= 0xE0 && b <= 0xFC ? b - 0xC1 : -1;
}

// The character (a BMP code point) of each byte 0x80-0xFF alone, 0 where it has none.
extern const uint16_t kOneByte[128];
// The character of a lead byte and a second byte, at
// leadPlace(lead) * kTrailBytes + (trail - kFirstTrail); 0 where it has none.
extern const uint16_t kTwoBytes[kLeadBytes * kTrailBytes];

// What a character becomes: one byte (below 0x100) or a lead byte and a
// second byte (lead << 8 | second).
struct Encoding {
    uint16_t codePoint;
    uint16_t bytes;
};
// The characters that convert to nothing (none when first > last).
extern const uint32_t kDroppedFirst;
extern const uint32_t kDroppedLast;
// Every other character that converts, by code point.
extern const int kEncodingCount;
extern const Encoding kEncodings[];

}  // namespace vexa::cp932
