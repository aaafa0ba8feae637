// Virtual98's HDD images around a hard disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "images/files.h"
#include "images/hard_disk_writer.h"

namespace vexa::test::img {

// Virtual98: the file ends where the disk's last non-zero byte does.
inline std::string hdd(const Geometry& g, std::string disk) {
    std::string h(0xDC, '\0');
    h.replace(0, 8, std::string("VHD1.00\0", 8));
    put16(h, 0x8C, static_cast<std::uint32_t>(g.bytes() >> 20));
    put16(h, 0x8E, g.sectorSize);
    h[0x90] = static_cast<char>(g.sectors);
    h[0x91] = static_cast<char>(g.heads);
    put16(h, 0x92, g.cylinders);
    put32(h, 0x94, static_cast<std::uint32_t>(g.bytes() / g.sectorSize));
    const std::size_t last = disk.find_last_not_of('\0');
    disk.resize(last == std::string::npos ? 0 : last + 1);
    return h + disk;
}

}  // namespace vexa::test::img
