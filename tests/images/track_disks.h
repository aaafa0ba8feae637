// Floppies as tracks of sectors, with what copy-protected and odd disks
// hold (FM tracks, missing sectors, deleted marks, read errors), written as
// a D88 from nothing; and the volume read back out of each floppy format
// by (C, H, R), independently of the program's readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "images/files.h"

namespace vexa::test::img {

struct TestSector {
    int c = 0, h = 0, r = 1, n = 3;
    std::string data;
    bool fm = false, deleted = false;
    unsigned char status = 0;  // as D88 keeps it: 0xB0 a data CRC error, ...
};
struct TestTrack {
    int number = 0;  // cylinder × 2 + head
    std::vector<TestSector> sectors;
};
struct TestDisk {
    std::vector<TestTrack> tracks;
    std::string name;
    bool writeProtected = false;
    unsigned char media = 0x20;
};

// A volume as a floppy in order: every track whole, R from 1.
inline TestDisk disk(const std::string& volume, int sectorSize, int sectors, int heads) {
    TestDisk d;
    int n = 0;
    while ((128 << n) < sectorSize) ++n;
    const std::size_t track = static_cast<std::size_t>(sectorSize) * sectors;
    for (std::size_t t = 0; t * track < volume.size(); ++t) {
        TestTrack k{static_cast<int>(t / heads * 2 + t % heads), {}};
        for (int r = 1; r <= sectors; ++r)
            k.sectors.push_back({static_cast<int>(t / heads), static_cast<int>(t % heads), r, n,
                                 volume.substr(t * track + (r - 1) * sectorSize, sectorSize)});
        d.tracks.push_back(k);
    }
    return d;
}

// The disk as a D88 file of one disk.
inline std::string d88Of(const TestDisk& d) {
    std::string h(0x2B0, '\0'), body;
    h.replace(0, d.name.size(), d.name);
    h[0x1A] = d.writeProtected ? 0x10 : 0;
    h[0x1B] = static_cast<char>(d.media);
    for (const TestTrack& t : d.tracks) {
        put32(h, 0x20 + 4 * t.number, static_cast<std::uint32_t>(0x2B0 + body.size()));
        for (const TestSector& s : t.sectors) {
            std::string sh(16, '\0');
            sh[0] = static_cast<char>(s.c), sh[1] = static_cast<char>(s.h), sh[2] = static_cast<char>(s.r);
            sh[3] = static_cast<char>(s.n);
            put16(sh, 4, static_cast<std::uint32_t>(t.sectors.size()));
            sh[6] = s.fm ? 0x40 : 0;
            sh[7] = s.deleted ? 0x10 : 0;
            sh[8] = static_cast<char>(s.status != 0 ? s.status : s.deleted ? 0x10 : 0);
            put16(sh, 14, static_cast<std::uint32_t>(s.data.size()));
            body += sh + s.data;
        }
    }
    put32(h, 0x1C, static_cast<std::uint32_t>(0x2B0 + body.size()));
    return h + body;
}

inline std::uint32_t get32(const std::string& s, std::size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data() + at);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

struct FloppyShape {
    int sectorSize, sectors, heads, cylinders;
    std::size_t bytes() const { return static_cast<std::size_t>(sectorSize) * sectors * heads * cylinders; }
};

// The volume of `shape` out of a floppy image of `format` ("fdi", "d88",
// "fdd", "nfd" r0, "hdm"), every sector placed by its C, H, R.
inline std::string volumeOf(const std::string& image, const std::string& format, const FloppyShape& shape) {
    if (format == "fdi") return image.substr(get32(image, 8));
    if (format == "hdm") return image;
    std::string v(shape.bytes(), '\0');
    auto put = [&](int c, int h, int r, int n, const std::string& data) {
        if ((128 << n) != shape.sectorSize || r < 1 || r > shape.sectors || h >= shape.heads || c >= shape.cylinders)
            return;
        v.replace((static_cast<std::size_t>(c * shape.heads + h) * shape.sectors + r - 1) * shape.sectorSize,
                  shape.sectorSize, data);
    };
    auto place = [&](int c, int h, int r, int n, std::size_t at) { put(c, h, r, n, image.substr(at, 128u << n)); };
    const auto* b = reinterpret_cast<const unsigned char*>(image.data());
    if (format == "d88") {
        for (int t = 0; t < 164; ++t) {
            std::size_t at = get32(image, 0x20 + 4 * t);
            if (at == 0) continue;
            const unsigned count = b[at + 4] | b[at + 5] << 8;
            for (unsigned i = 0; i < count; ++i, at += 16 + (b[at + 14] | b[at + 15] << 8))
                place(b[at], b[at + 1], b[at + 2], b[at + 3], at + 16);
        }
    } else if (format == "fdd") {
        for (std::size_t e = 0xDC; e < 0xC3DC; e += 12) {
            if (b[e] == 0xFF) continue;
            const std::uint32_t at = get32(image, e + 8);
            if (at == 0xFFFFFFFF) put(b[e], b[e + 1], b[e + 2], b[e + 3], std::string(128u << b[e + 3], b[e + 4]));
            else place(b[e], b[e + 1], b[e + 2], b[e + 3], at);
        }
    } else if (format == "nfd") {
        std::size_t data = get32(image, 0x110);
        for (std::size_t e = 0x120; e < 0x120 + 163 * 26 * 16; e += 16)
            if (b[e] != 0xFF) place(b[e], b[e + 1], b[e + 2], b[e + 3], data), data += 128u << b[e + 3];
    }
    return v;
}

}  // namespace vexa::test::img
