// T98-Next's NHD images around a hard disk.
#pragma once

#include <cstdint>
#include <string>

#include "images/files.h"
#include "images/hard_disk_writer.h"

namespace vexa::test::img {

// The header states its own size, 512, at 0x110, and the disk's bytes follow directly, so byte 0
// of the disk is byte 512 of the image.
inline std::string nhd(const Geometry& g, const std::string& disk) {
    std::string h(512, '\0');
    h.replace(0, 15, std::string("T98HDDIMAGE.R0\0", 15));
    put32(h, 0x110, 512);
    put32(h, 0x114, g.cylinders);
    put16(h, 0x118, g.heads);
    put16(h, 0x11A, g.sectors);
    put16(h, 0x11C, g.sectorSize);
    return h + disk;
}

}  // namespace vexa::test::img
