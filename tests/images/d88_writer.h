// D88 images around a 2HD floppy volume, and the volume back out of one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "images/files.h"

namespace vexa::test::img {

// D88 of a 2HD floppy, sectors of each track stored out of order (odd R
// first) so that only the sector map finds them.
// With `oldHeader`, the 160-track table and 0x2A0-byte header of older tools;
// the sectors numbered in `missing` (from 0, in disk order) left out.
inline std::string d88(const std::string& floppy, bool writeProtected = false, bool oldHeader = false,
                       const std::vector<int>& missing = {}) {
    const std::size_t header = oldHeader ? 0x2A0 : 0x2B0;
    std::string h(header, '\0');
    h.replace(0, 4, "VEXA");
    h[0x1A] = writeProtected ? 0x10 : 0;
    h[0x1B] = 0x20;
    std::string body;
    const int order[8] = {1, 3, 5, 7, 2, 4, 6, 8};
    for (int c = 0; c < 77; ++c)
        for (int hd = 0; hd < 2; ++hd) {
            put32(h, 0x20 + 4 * (c * 2 + hd), static_cast<std::uint32_t>(header + body.size()));
            auto gone = [&](int r) {
                return std::find(missing.begin(), missing.end(), (c * 2 + hd) * 8 + (r - 1)) != missing.end();
            };
            const int present = static_cast<int>(std::count_if(order, order + 8, [&](int r) { return !gone(r); }));
            if (present == 0) put32(h, 0x20 + 4 * (c * 2 + hd), 0);  // a track without sectors is not there
            for (int r : order) {
                if (gone(r)) continue;
                std::string s(16, '\0');
                s[0] = static_cast<char>(c);
                s[1] = static_cast<char>(hd);
                s[2] = static_cast<char>(r);
                s[3] = 3;
                put16(s, 4, static_cast<std::uint32_t>(present));
                put16(s, 14, 1024);
                body += s + floppy.substr(((c * 2 + hd) * 8 + (r - 1)) * 1024, 1024);
            }
        }
    put32(h, 0x1C, static_cast<std::uint32_t>(header + body.size()));
    return h + body;
}

// The volume of the D88 disk that starts `at` bytes into the file.
inline std::string unD88(const std::string& image, std::size_t at = 0) {
    std::string v(1261568, '\0');
    const int order[8] = {1, 3, 5, 7, 2, 4, 6, 8};
    for (int t = 0; t < 154; ++t)
        for (int i = 0; i < 8; ++i)
            v.replace((t * 8 + order[i] - 1) * 1024, 1024, image.substr(at + 0x2B0 + (t * 8 + i) * 1040 + 16, 1024));
    return v;
}

}  // namespace vexa::test::img
