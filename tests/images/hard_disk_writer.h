// A bare PC-98 hard disk written from nothing: its IPL sector, its
// partition table in sector 1, its partitions at whole cylinders.
#pragma once

#include <cstdint>
#include <cstddef>
#include <string>
#include <vector>

#include "images/files.h"

namespace vexa::test::img {

struct Geometry {
    std::uint32_t sectorSize, sectors, heads, cylinders;
    std::uint64_t cylinderBytes() const { return std::uint64_t(sectorSize) * sectors * heads; }
    std::uint64_t bytes() const { return cylinderBytes() * cylinders; }
};

struct PartitionSpec {
    std::uint8_t system;  // 0x01, 0x11, 0x21, 0x61, ...
    std::uint32_t startCylinder, cylinders;
    std::string volume;  // its bytes (shorter than the partition is fine)
};

// A bare PC-98 hard disk: IPL sector, partition table, partitions at whole cylinders.
inline std::string hardDisk(const Geometry& g, const std::vector<PartitionSpec>& parts) {
    std::string d(g.bytes(), '\0');
    d.replace(4, 4, "IPL1");
    d[510] = 0x55;
    d[511] = static_cast<char>(0xAA);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const PartitionSpec& p = parts[i];
        const std::size_t e = g.sectorSize + 32 * i;
        d[e] = static_cast<char>(0xA0);
        d[e + 1] = static_cast<char>(0x80 | p.system);
        put16(d, e + 10, p.startCylinder);  // sector 0, head 0
        put16(d, e + 14, p.startCylinder + p.cylinders - 1);
        d.replace(e + 16, 16, "MS-DOS          ");
        d.replace(p.startCylinder * g.cylinderBytes(), p.volume.size(), p.volume);
    }
    return d;
}

}  // namespace vexa::test::img
