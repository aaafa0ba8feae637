// Anex86's FDI (floppy) and HDI (hard disk) images: a header, then the
// disk's sectors in order. Nothing marks the format but its first 32 bytes,
// eight u32 that must add up:
//
//   0x00  0
//   0x04  type             0x90 a 2HD floppy, ...: it does not tell a floppy
//                          from a hard disk reliably, so the disk's sector 0 does
//   0x08  header size      normally 4096; header size + data size = the file's size
//   0x0C  data size        = sector size × sectors × heads × cylinders
//   0x10  sector size
//   0x14  sectors a track
//   0x18  heads
//   0x1C  cylinders
#include "machine/dos/image/container.h"

#include "machine/dos/image/formats/linear_disk.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

constexpr std::size_t kZero = 0x00, kHeaderSize = 0x08, kDataSize = 0x0C, kSectorSize = 0x10, kSectors = 0x14,
                      kHeads = 0x18, kCylinders = 0x1C, kFieldsEnd = 0x20;

}  // namespace

// A header that does not add up is another format's, never a broken FDI:
// `error` stays empty.
std::optional<Disk> openAnex86(BlockDevice& file, std::string&, unsigned) {
    unsigned char h[kFieldsEnd];
    if (file.size() < kFieldsEnd || !file.read(0, h, sizeof h) || u32(h + kZero) != 0) return std::nullopt;
    const std::uint64_t headerSize = u32(h + kHeaderSize), dataSize = u32(h + kDataSize);
    const std::uint32_t sectorSize = u32(h + kSectorSize), sectors = u32(h + kSectors), heads = u32(h + kHeads),
                        cylinders = u32(h + kCylinders);
    const std::uint64_t bytes = diskBytes(sectorSize, sectors, heads, cylinders);
    if (headerSize < kFieldsEnd || headerSize + dataSize != file.size() || bytes == 0 || bytes != dataSize)
        return std::nullopt;
    return linear(file, "FDI/HDI", DiskKind::Either, headerSize, dataSize, sectorSize, sectors, heads, cylinders);
}

}  // namespace vexa::image
