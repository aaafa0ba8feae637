// What the containers that keep a disk's sectors in order, one run of the
// file, share: a sane geometry, and the disk on that run.
#pragma once

#include <cstdint>

#include "machine/dos/image/block_device.h"
#include "machine/dos/image/container.h"

namespace vexa::image {

// The disk's bytes when its geometry is sane; 0 otherwise.
std::uint64_t diskBytes(std::uint64_t sectorSize, std::uint64_t sectors, std::uint64_t heads, std::uint64_t cylinders);

// The disk of the `length` bytes at `at` of `file`; with `zerosPast`, what
// lies past the file's end reads as zeros.
Disk linear(BlockDevice& file, const char* format, DiskKind kind, std::uint64_t at, std::uint64_t length,
            std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t heads, std::uint32_t cylinders,
            bool zerosPast = false);

}  // namespace vexa::image
