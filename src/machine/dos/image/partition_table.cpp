/*
 * Decodes the raw partition entries of a hard disk into byte ranges, using whatever geometry the
 * caller passes in; nothing here checks that geometry or the ranges against the disk's size.
 */
#include "machine/dos/image/partition_table.h"

#include <cstdio>
#include <cstring>

#include "machine/dos/image/little_endian.h"

namespace vexa::image {

std::string Partition::kind() const {
    if (system == 0x01) return "FAT12";
    if (system == 0x11 || system == 0x21) return "FAT16";
    if (system == 0x61) return "FAT32";
    char text[32];
    std::snprintf(text, sizeof text, "system id 0x%02X", system);
    return text;
}

bool hasIpl(BlockDevice& disk) {
    char ipl[4];
    return disk.size() >= 8 && disk.read(4, ipl, 4) && std::memcmp(ipl, "IPL1", 4) == 0;
}

std::optional<std::vector<Partition>> readPartitionTable(BlockDevice& disk, std::uint32_t sectorSize,
                                                         std::uint32_t heads, std::uint32_t sectors) {
    if (sectorSize < 256 || heads == 0 || sectors == 0) return std::nullopt;
    // At most 16 entries are read, and only 8 with 256-byte sectors.
    const std::uint32_t tableBytes = std::min<std::uint32_t>(sectorSize, 512);
    std::string table(tableBytes, '\0');
    if (!disk.read(sectorSize, table.data(), tableBytes)) return std::nullopt;
    std::vector<Partition> found;
    for (std::uint32_t i = 0; i < tableBytes / 32; ++i) {
        const auto* e = reinterpret_cast<const unsigned char*>(table.data() + 32 * i);
        // Skipped entries still count towards `slot`, so slots can have gaps.
        if ((e[1] & 0x7F) == 0) continue;
        Partition p;
        p.slot = static_cast<int>(i + 1);
        p.system = e[1] & 0x7F;
        const std::uint64_t cylinder = u16(e + 10), endCylinder = u16(e + 14);
        // With 8 heads, 17 sectors and 512-byte sectors, cylinder 1, head 0, sector 0 gives lba
        // 136, byte 69632.
        const std::uint64_t lba = (cylinder * heads + e[9]) * sectors + e[8];
        p.start = lba * sectorSize;
        // The end cylinder is inclusive, hence the + 1; an end not past the start becomes 0.
        const std::uint64_t endLba = (endCylinder + 1) * heads * sectors;
        p.end = endLba > lba ? endLba * sectorSize : 0;
        found.push_back(p);
    }
    return found;
}

}  // namespace vexa::image
