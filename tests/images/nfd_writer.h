// T98-Next's NFD images (r0 and r1) around a 2HD floppy volume, and the
// volume back out of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "images/files.h"

namespace vexa::test::img {

// T98-Next NFD of a 2HD floppy, r0 (a fixed table of sector IDs) or r1 (a
// track table of ID blocks). The sectors of a track are stored odd R first.
// The r1 form also carries what copy-protected disks hold: a special read's
// data on track 0 and retry copies of one sector, which readers skip.
inline std::string nfd(const std::string& floppy, bool r1, bool writeProtected = false) {
    const int order[8] = {1, 3, 5, 7, 2, 4, 6, 8};
    const std::size_t headSize = r1 ? 0x3C0 + 154 * (16 + 8 * 16) + 16 : 0x120 + 163 * 26 * 16 + 16;
    std::string h(headSize, '\0'), body;
    h.replace(0, 15, std::string(r1 ? "T98FDDIMAGE.R1\0" : "T98FDDIMAGE.R0\0", 15));
    put32(h, 0x110, static_cast<std::uint32_t>(headSize));
    h[0x114] = writeProtected ? 1 : 0;
    h[0x115] = 2;
    if (!r1)
        for (std::size_t e = 0x120; e < 0x120 + 163 * 26 * 16; e += 16) h[e] = '\xFF';
    std::size_t block = 0x3C0;
    for (int t = 0; t < 154; ++t) {
        const bool special = r1 && t == 0, retried = r1 && t == 5;
        if (r1) {
            put32(h, 0x120 + 4 * t, static_cast<std::uint32_t>(block));
            put16(h, block, 8);
            put16(h, block + 2, special ? 1 : 0);
            block += 16;
        }
        for (int i = 0; i < 8; ++i) {
            const std::size_t e = r1 ? block : 0x120 + 16 * (t * 26 + i);
            const std::string data = floppy.substr((t * 8 + order[i] - 1) * 1024, 1024);
            h[e] = static_cast<char>(t / 2), h[e + 1] = static_cast<char>(t % 2);
            h[e + 2] = static_cast<char>(order[i]), h[e + 3] = 3, h[e + 4] = 1;
            h[e + (r1 ? 11 : 10)] = static_cast<char>(0x90);
            body += data;
            if (retried && i == 2) h[e + 10] = 1, body += data;
            if (r1) block += 16;
        }
        if (special) {
            // A READ ID's answer on this track: 64 bytes, read twice.
            h[block] = 0x0A, h[block + 9] = 1;
            put32(h, block + 10, 64);
            block += 16;
            body += std::string(128, '\x5A');
        }
    }
    return h + body;
}
inline std::string unNfd(const std::string& image) {
    std::string v(1261568, '\0');
    const auto* b = reinterpret_cast<const unsigned char*>(image.data());
    auto u32at = [&](std::size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
    };
    std::size_t data = u32at(0x110);
    auto sector = [&](std::size_t id, unsigned copies) {
        v.replace(((b[id] * 2 + b[id + 1]) * 8 + b[id + 2] - 1) * 1024, 1024, image.substr(data, 1024));
        data += 1024 * copies;
    };
    if (image[13] == '0') {
        for (std::size_t e = 0x120; e < 0x120 + 163 * 26 * 16; e += 16)
            if (b[e] != 0xFF) sector(e, 1);
        return v;
    }
    for (int t = 0; t < 164; ++t) {
        std::size_t at = u32at(0x120 + 4 * t);
        if (at == 0) continue;
        const unsigned sectors = b[at] | b[at + 1] << 8, specials = b[at + 2] | b[at + 3] << 8;
        at += 16;
        for (unsigned i = 0; i < sectors; ++i, at += 16) sector(at, 1 + b[at + 10]);
        for (unsigned i = 0; i < specials; ++i, at += 16) data += u32at(at + 10) * (1 + b[at + 9]);
    }
    return v;
}

}  // namespace vexa::test::img
