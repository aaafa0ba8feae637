// Anex86's FDI and HDI images around a floppy volume or a hard disk.
#pragma once

#include <cstdint>
#include <string>

#include "images/files.h"
#include "images/hard_disk_writer.h"

namespace vexa::test::img {

// The Anex86 header: {0, type, header size, data size, sector size, sectors, heads, cylinders}.
inline std::string anex86Header(std::uint32_t type, std::uint32_t headerSize, std::uint32_t dataSize,
                                std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t heads,
                                std::uint32_t cylinders) {
    std::string h(headerSize, '\0');
    const std::uint32_t f[] = {0, type, headerSize, dataSize, sectorSize, sectors, heads, cylinders};
    for (int i = 0; i < 8; ++i) put32(h, 4 * i, f[i]);
    return h;
}

inline std::string hdi(const Geometry& g, const std::string& disk) {
    return anex86Header(0, 4096, static_cast<std::uint32_t>(g.bytes()), g.sectorSize, g.sectors, g.heads, g.cylinders) +
           disk;
}
inline std::string fdi(const std::string& floppy) {
    return anex86Header(0x90, 4096, static_cast<std::uint32_t>(floppy.size()), 1024, 8, 2, 77) + floppy;
}

}  // namespace vexa::test::img
