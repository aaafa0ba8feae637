// The PC-98 hard-disk partition table: physical sector 1, 32-byte entries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/image/block_device.h"

namespace vexa::image {

struct Partition {
    int slot = 0;                      // 1-based place in the table
    std::uint8_t system = 0;           // system id without the active bit
    std::uint64_t start = 0, end = 0;  // bytes on the disk; end 0 when the entry does not say
    bool fat() const { return system == 0x01 || system == 0x11 || system == 0x21 || system == 0x61; }
    std::string kind() const;  // "FAT12", "FAT16", "FAT32", "system id 0x.."
};

// Whether `disk` starts as a PC-98 hard disk does, with its IPL sector
// ("IPL1" at byte 4).
bool hasIpl(BlockDevice& disk);

// The used entries of the table, in table order, with starts in the disk's
// own geometry; nullopt when the table cannot be read.
std::optional<std::vector<Partition>> readPartitionTable(BlockDevice& disk, std::uint32_t sectorSize,
                                                         std::uint32_t heads, std::uint32_t sectors);

}  // namespace vexa::image
