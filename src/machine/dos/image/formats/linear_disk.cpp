/*
 * Multiplies a checked geometry out to bytes and wraps a run of the file as a Disk; linear()
 * checks nothing itself.
 */
#include "machine/dos/image/formats/linear_disk.h"

#include <memory>

namespace vexa::image {

namespace {

// The mask clears the lowest set bit, so only powers of two pass: 768 leaves 512.
bool plausibleSectorSize(std::uint64_t n) { return n >= 128 && n <= 4096 && (n & (n - 1)) == 0; }

}  // namespace

std::uint64_t diskBytes(std::uint64_t sectorSize, std::uint64_t sectors, std::uint64_t heads, std::uint64_t cylinders) {
    if (!plausibleSectorSize(sectorSize) || sectors == 0 || heads == 0 || cylinders == 0) return 0;
    // With these caps the product stays below 2^45 and cannot wrap.
    if (sectors > 255 || heads > 255 || cylinders > 65535) return 0;
    return sectorSize * sectors * heads * cylinders;
}

Disk linear(BlockDevice& file, const char* format, DiskKind kind, std::uint64_t at, std::uint64_t length,
            std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t heads, std::uint32_t cylinders,
            bool zerosPast) {
    Disk d;
    d.format = format;
    // Byte 0 of the disk is byte `at` of the file.
    d.bytes = std::make_unique<WindowDevice>(file, at, length, zerosPast);
    d.kind = kind;
    d.sectorSize = sectorSize;
    d.sectors = sectors;
    d.heads = heads;
    d.cylinders = cylinders;
    return d;
}

}  // namespace vexa::image
