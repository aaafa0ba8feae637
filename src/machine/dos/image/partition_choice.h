// Which bytes of a disk hold the volume that IMAGE@N names: a floppy's
// whole disk, or a hard disk's N-th FAT partition, found in the geometry
// its table was made in (the header's, or the first usual PC-98 geometry at
// which its FAT partitions add up, when the header says none or the wrong
// one), and what to say when it is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/dos/image/container.h"

namespace vexa::image {

// The bytes a volume may use: a floppy's all; a partition's to its table
// entry's end (or the disk's), and never past the start of the partition
// after it.
struct Extent {
    std::uint64_t start = 0, end = 0;
    int cutBy = 0;  // the slot of the partition that shortens it, 0 for none
};

// Whether `disk` holds one floppy volume rather than a hard disk's
// partitions. An FDI/HDI header does not say: a hard disk starts with its
// IPL, a floppy with its boot record.
bool holdsFloppy(const Disk& disk);

// How many FAT partitions the hard disk's table holds, as IMAGE@N counts
// them; 0 when it holds none or cannot be read.
int fatPartitionCount(const Disk& disk);

// The extent of the volume of IMAGE@`partition` (0 for the first) on
// `disk`, whose geometry becomes the one its table was read in; nullopt,
// with `error` saying why, when there is none.
std::optional<Extent> chooseVolume(Disk& disk, int partition, std::string& error);

// What is said when the volume that chooseVolume gave is refused for `why`
// (what its boot record says): which partition or disk it is, and whether
// the next partition's start cuts it short.
std::string volumeRefusal(const Disk& disk, const Extent& e, int partition, const std::string& why);

}  // namespace vexa::image
