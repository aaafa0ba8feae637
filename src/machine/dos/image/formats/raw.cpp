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
#include "machine/dos/image/formats/track_formats.h"
#include "machine/dos/image/formats/track_writing.h"
#include "machine/dos/image/little_endian.h"
#include "machine/dos/image/memory_device.h"
#include "machine/dos/image/partition_choice.h"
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

// A bare floppy is known by its size alone: only a disk of one of those
// sizes, in the geometry that size means, reads back as it was.
bool writeHdm(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    c.refusal = familyRefusal(disks, "an HDM", false);
    if (!c.refusal.empty()) return false;
    const auto sorted = inOrder(disks.front(), "an HDM", c);
    if (!sorted) return false;
    const DiskTracks& d = *sorted;
    // The floppy's bytes as they would be written, then read as a file of them.
    std::vector<std::uint8_t> bytes;
    MemoryDevice image(bytes);
    image.beginWrite();
    const std::uint64_t length = std::uint64_t{d.sectorSize} * d.sectors * d.heads * d.cylinders;
    constexpr std::uint64_t kLargestFloppy = 1474560;
    if (length <= kLargestFloppy && !writeInOrder(d, "", length, image)) return false;
    std::string ignored;
    const auto known = length <= kLargestFloppy ? openContainer(image, ignored) : std::nullopt;
    if (!known || known->format != "raw floppy" || known->sectorSize != d.sectorSize || known->sectors != d.sectors ||
        known->heads != d.heads) {
        c.refusal = "a bare image of " + std::to_string(d.cylinders) + " cylinders, " + std::to_string(d.heads) +
                    " heads, " + std::to_string(d.sectors) + " sectors of " + std::to_string(d.sectorSize) +
                    " bytes would not be known again: an HDM is known by its size alone (1,261,568 bytes for a "
                    "2HD of 1024-byte sectors, 1,474,560, 737,280, 655,360 or 1,228,800 for 512-byte ones)";
        return false;
    }
    noteHeader(d, "an HDM", 0, false, c);
    return !out || out->write(0, bytes.data(), bytes.size());
}

// A bare hard disk is known by its IPL and read in the first usual
// geometry at which its FAT partitions add up: only a disk that it would
// read in its own geometry keeps it.
bool writeRawHardDisk(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    c.refusal = familyRefusal(disks, "a raw hard disk", true);
    if (!c.refusal.empty()) return false;
    const DiskTracks& d = disks.front();
    Disk probe;
    probe.format = "raw hard disk";
    probe.kind = DiskKind::HardDisk;
    probe.bytes = std::make_shared<WindowDevice>(*d.source, 0, d.linearBytes);
    std::string why;
    const auto geometry = [](std::uint32_t heads, std::uint32_t sectors, std::uint32_t size) {
        return std::to_string(heads) + " heads, " + std::to_string(sectors) + " sectors a track of " +
               std::to_string(size) + " bytes";
    };
    const std::string lost = "the geometry (" + geometry(d.heads, d.sectors, d.sectorSize) + ") would be lost: ";
    // Known as a raw hard disk by every reader before it, too.
    const auto opened = openContainer(*probe.bytes, why);
    const bool known = opened && opened->format == probe.format;
    const auto volume = known ? chooseVolume(probe, 0, why) : std::nullopt;
    if (!known)
        c.refusal = lost + "a raw hard disk is known by its IPL sector, and by a size no floppy has" +
                    (opened ? " (these bytes read as " + opened->format + ")" : "");
    else if (!volume) c.refusal = lost + "a raw hard disk's geometry is read from its FAT partitions, and here " + why;
    else if (probe.sectorSize != d.sectorSize || probe.heads != d.heads || probe.sectors != d.sectors)
        c.refusal = lost +
                    "a raw hard disk is read in the first usual geometry at which its FAT partitions add up, "
                    "here " +
                    geometry(probe.heads, probe.sectors, probe.sectorSize);
    if (!c.refusal.empty()) return false;
    noteHeader(d, "a raw hard disk", 0, false, c);
    return !out || writeInOrder(d, "", d.linearBytes, *out);
}

}  // namespace vexa::image
