// Virtual98's HDD hard-disk images: a header, then the disk's sectors in
// order, where Virtual98 leaves the unwritten end of the disk out of the
// file (it reads as zeros).
//
//   0x00  "VHD1.00\0"          marks the format
//   0x08  comment              128 bytes
//   0x8C  u16 size in MB
//   0x8E  u16 sector size
//   0x90  u8 sectors a track
//   0x91  u8 heads
//   0x92  u16 cylinders
//   0x94  u32 total sectors    at most the geometry's
//   0xDC                       the sectors start, on no sector boundary
#include "machine/dos/image/container.h"

#include <cstring>

#include "machine/dos/image/formats/linear_disk.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

constexpr char kMagic[] = "VHD1.00";  // with its NUL
constexpr std::size_t kSectorSize = 0x8E, kSectors = 0x90, kHeads = 0x91, kCylinders = 0x92, kTotal = 0x94,
                      kData = 0xDC;

}  // namespace

std::optional<Disk> openVirtual98(BlockDevice& file, std::string& error, unsigned) {
    unsigned char h[kData];
    if (file.size() < kData || !file.read(0, h, sizeof h) || std::memcmp(h, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const std::uint32_t sectorSize = u16(h + kSectorSize), sectors = h[kSectors], heads = h[kHeads],
                        cylinders = u16(h + kCylinders);
    const std::uint64_t total = u32(h + kTotal);
    const std::uint64_t bytes = diskBytes(sectorSize, sectors, heads, cylinders);
    if (bytes == 0 || total == 0 || total * sectorSize > bytes) {
        error = "HDD header with an impossible geometry";
        return std::nullopt;
    }
    return linear(file, "HDD", DiskKind::HardDisk, kData, total * sectorSize, sectorSize, sectors, heads, cylinders,
                  true);
}

}  // namespace vexa::image
