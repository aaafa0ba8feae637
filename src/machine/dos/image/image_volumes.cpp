#include "machine/dos/image/image_volumes.h"

#include <algorithm>

#include "machine/dos/image/container.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/partition_choice.h"
#include "machine/dos/image/partition_table.h"

namespace vexa::image {

ImageVolume::ImageVolume() = default;
ImageVolume::ImageVolume(ImageVolume&&) noexcept = default;
ImageVolume& ImageVolume::operator=(ImageVolume&&) noexcept = default;
ImageVolume::~ImageVolume() = default;

namespace {

std::string mediaKind(unsigned char media) {
    switch (media) {
    case 0x00: return "2D floppy";
    case 0x10: return "2DD floppy";
    case 0x20: return "2HD floppy";
    case 0x30: return "1D floppy";
    case 0x40: return "1DD floppy";
    default: return "floppy";
    }
}

// What becomes of each volume once it is opened: handed on and closed, or
// kept in the listing.
using Each = std::function<void(ImageVolume&)>;
void keep(ImageVolume& volume, ImageVolumes& v, const Each& each) {
    if (each) each(volume);
    else v.volumes.push_back(std::move(volume));
}

// A D88 file of several disks: each disk is a slot, and its volume the
// N that picks it, as a hard disk's partitions are.
void disksOf(const std::shared_ptr<BlockDevice>& file, const std::vector<DiskRecord>& records, ImageVolumes& v,
             const Each& each) {
    v.format = "D88";
    v.floppy = true;
    v.disks = static_cast<unsigned>(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const DiskRecord& r = records[i];
        const int n = static_cast<int>(i + 1);
        Bytes name = r.name;
        name.erase(name.find_last_not_of(' ') + 1);
        v.slots.push_back({n, std::nullopt, mediaKind(r.media), r.offset, r.size, name});
        ImageVolume volume;
        volume.number = n;
        if (auto disk = openD88Disk(*file, records, static_cast<unsigned>(n), volume.error))
            volume.drive = openImage(file, std::move(*disk), n, volume.error);
        if (n == 1 && !volume.drive) v.refusal = volume.error;
        keep(volume, v, each);
    }
}

// The partitions of the table as `disk`'s geometry reads it.
std::vector<ImageSlot> partitionsOf(const Disk& disk) {
    std::vector<ImageSlot> slots;
    const auto table = readPartitionTable(*disk.bytes, disk.sectorSize, disk.heads, disk.sectors);
    if (!table) return slots;
    std::string sector(disk.sectorSize, '\0');
    const bool named = disk.bytes->read(disk.sectorSize, sector.data(), sector.size());
    for (const Partition& p : *table) {
        const std::uint64_t end = p.end > p.start ? p.end : disk.bytes->size();
        Bytes name = named ? sector.substr(static_cast<std::size_t>(p.slot - 1) * 32 + 16, 16) : Bytes();
        name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
        slots.push_back({p.slot, p.system, p.kind(), disk.bytes->fileOffset(p.start), end - p.start, name});
    }
    return slots;
}

// A file of one disk: a floppy's volume, or each FAT partition of a hard
// disk read from its copy of the disk, as IMAGE@N alone reads it.
void oneDisk(const std::shared_ptr<BlockDevice>& file, ImageVolumes& v, const Each& each) {
    auto disk = openContainer(*file, v.refusal);
    if (!disk) return;
    v.format = disk->format;
    v.floppy = holdsFloppy(*disk);
    v.bareVolume = disk->bareVolume;
    const int count = v.floppy ? 1 : fatPartitionCount(*disk);
    // Where there is no FAT partition, opening IMAGE alone still says why.
    for (int n = 1; n <= std::max(count, 1); ++n) {
        ImageVolume volume;
        volume.number = n;
        volume.drive = openImage(file, *disk, n, volume.error);
        if (n == 1 && !volume.drive) v.refusal = volume.error;
        // The table as the first volume's opening read it, in its geometry.
        if (n == 1 && !v.floppy) v.slots = partitionsOf(volume.drive ? volume.drive->disk() : *disk);
        if (n <= count) keep(volume, v, each);
    }
}

}  // namespace

ImageVolumes volumesOf(std::unique_ptr<BlockDevice> file) { return volumesOf(std::move(file), {}); }

ImageVolumes volumesOf(std::unique_ptr<BlockDevice> file, const std::function<void(ImageVolume&)>& each) {
    const std::shared_ptr<BlockDevice> shared = std::move(file);
    ImageVolumes v;
    if (const auto records = diskRecords(*shared); records.size() > 1) disksOf(shared, records, v, each);
    else oneDisk(shared, v, each);
    return v;
}

}  // namespace vexa::image
