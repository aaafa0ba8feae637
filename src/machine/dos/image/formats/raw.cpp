// Images without a header, known by what they hold:
//
//   a floppy's sectors alone (HDM and others): the size of a usual floppy,
//     1,261,568 (2HD, 1024 × 8 × 2 × 77), 1,474,560, 737,280, 655,360 or 1,228,800;
//   a hard disk's: its IPL sector, "IPL1" at byte 4, then the partition
//     table in sector 1; the geometry is found from its partitions;
//   one partition's volume alone (what `dd` of one gives): a FAT boot record
//     that adds up and a volume that fits the file; the geometry its own:
//       0x18  u16 sectors a track
//       0x1A  u16 heads
#include "machine/dos/image/container.h"

#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/formats/linear_disk.h"
#include "machine/dos/image/little_endian.h"
#include "machine/dos/image/partition_table.h"

namespace vexa::image {

namespace {

constexpr std::uint64_t kSmallestHardDisk = 1024;  // an IPL sector and a table of 512 bytes
constexpr std::size_t kBootSectors = 0x18, kBootHeads = 0x1A, kBootFieldsEnd = 0x1C;

}  // namespace

std::optional<Disk> openRawFloppy(BlockDevice& file, std::string&, unsigned) {
    struct Known {
        std::uint64_t size;
        std::uint32_t sectorSize, sectors, heads, cylinders;
    };
    static constexpr Known kKnown[] = {
        {1261568, 1024, 8, 2, 77}, {1474560, 512, 18, 2, 80}, {737280, 512, 9, 2, 80},
        {655360, 512, 8, 2, 80},   {1228800, 512, 15, 2, 80},
    };
    for (const Known& k : kKnown)
        if (file.size() == k.size)
            return linear(file, "raw floppy", DiskKind::Floppy, 0, k.size, k.sectorSize, k.sectors, k.heads,
                          k.cylinders);
    return std::nullopt;
}

std::optional<Disk> openRawHardDisk(BlockDevice& file, std::string&, unsigned) {
    if (file.size() < kSmallestHardDisk || !hasIpl(file)) return std::nullopt;
    return linear(file, "raw hard disk", DiskKind::HardDisk, 0, file.size(), 0, 0, 0, 0);
}

std::optional<Disk> openRawVolume(BlockDevice& file, std::string&, unsigned) {
    std::string ignored;
    const auto boot = readBootRecord(file, ignored);
    if (!boot) return std::nullopt;
    unsigned char b[kBootFieldsEnd];
    if (!file.read(0, b, sizeof b)) return std::nullopt;
    const std::uint32_t sectors = u16(b + kBootSectors), heads = u16(b + kBootHeads);
    const std::uint64_t track = std::uint64_t{sectors} * heads;
    Disk d = linear(file, "raw volume", DiskKind::Floppy, 0, file.size(), boot->sectorSize, sectors, heads,
                    track == 0 ? 0 : static_cast<std::uint32_t>(boot->totalSectors / track));
    d.bareVolume = true;
    return d;
}

}  // namespace vexa::image
