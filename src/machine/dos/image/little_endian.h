// The fields of PC-98 image headers, partition tables and FAT volumes are
// little-endian, whatever the host is.
#pragma once

#include <cstdint>

namespace vexa::image {

inline std::uint32_t u16(const unsigned char* p) { return p[0] | (p[1] << 8); }
inline std::uint32_t u32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void put16(unsigned char* p, std::uint32_t v) {
    p[0] = v & 0xFF;
    p[1] = (v >> 8) & 0xFF;
}
inline void put32(unsigned char* p, std::uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

}  // namespace vexa::image
