// Virtual98's FDD images around a 2HD floppy volume, and the volume back
// out of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "images/files.h"

namespace vexa::test::img {

// Virtual98 FDD of a 2HD floppy: a sector that is one byte repeated is kept
// as that fill byte only (as Virtual98 keeps the free clusters of a fresh
// disk), the others stored last track first, so that only the map finds them.
inline std::string fdd(const std::string& floppy, bool writeProtected = false) {
    std::string h(0xC3FC, '\0');
    h.replace(0, 8, std::string("VFD1.00\0", 8));
    h[0x88] = writeProtected ? 1 : 0;
    for (std::size_t e = 0xDC; e < 0xC3DC; e += 12) h.replace(e, 12, std::string(12, '\xFF'));
    std::string body;
    const int order[8] = {2, 4, 6, 8, 1, 3, 5, 7};
    for (int t = 153; t >= 0; --t)
        for (int i = 0; i < 8; ++i) {
            const int r = order[i];
            const std::string data = floppy.substr((t * 8 + r - 1) * 1024, 1024);
            const std::size_t e = 0xDC + 12 * (t * 26 + i);
            const char id[8] = {static_cast<char>(t / 2),
                                static_cast<char>(t % 2),
                                static_cast<char>(r),
                                3,
                                data.find_first_not_of(data[0]) == std::string::npos ? data[0] : '\xFF',
                                0,
                                1,
                                1};
            h.replace(e, 8, id, 8);
            if (id[4] == '\xFF' || data[0] == '\xFF') {
                put32(h, e + 8, static_cast<std::uint32_t>(0xC3FC + body.size()));
                h[e + 4] = '\xFF';
                body += data;
            }
        }
    return h + body;
}
inline std::string unFdd(const std::string& image) {
    std::string v(1261568, '\0');
    for (std::size_t e = 0xDC; e < 0xC3DC; e += 12) {
        const auto* id = reinterpret_cast<const unsigned char*>(image.data() + e);
        if (id[0] == 0xFF) continue;
        const std::uint32_t at = id[8] | id[9] << 8 | id[10] << 16 | static_cast<std::uint32_t>(id[11]) << 24;
        const std::size_t lba = (id[0] * 2 + id[1]) * 8 + id[2] - 1;
        v.replace(lba * 1024, 1024,
                  at == 0xFFFFFFFF ? std::string(1024, static_cast<char>(id[4])) : image.substr(at, 1024));
    }
    return v;
}

}  // namespace vexa::test::img
