#include "machine/dos/image/image_drive.h"

#include <algorithm>
#include <cstring>

#include "machine/host_os.h"
#include "machine/dos/image/partition_table.h"

namespace vexa::image {

namespace {

// A file of the volume, read a cluster's part at a time, so that a huge file
// costs only what its reader keeps of it.
class ClusterFile : public DriveFile {
public:
    ClusterFile(FatVolume& volume, std::vector<std::uint32_t> clusters, std::uint64_t size)
        : volume_(volume), clusters_(std::move(clusters)), size_(size) {}
    std::ptrdiff_t read(char* data, std::size_t size) override {
        const std::uint64_t clusterBytes = volume_.bootRecord().clusterBytes;
        std::size_t done = 0;
        while (done < size && at_ < size_) {
            const std::uint64_t offset = at_ % clusterBytes;
            const std::size_t part =
                static_cast<std::size_t>(std::min<std::uint64_t>({size - done, clusterBytes - offset, size_ - at_}));
            if (!volume_.readCluster(clusters_[at_ / clusterBytes], offset, data + done, part)) return -1;
            done += part;
            at_ += part;
        }
        return static_cast<std::ptrdiff_t>(done);
    }

private:
    FatVolume& volume_;
    std::vector<std::uint32_t> clusters_;
    std::uint64_t size_, at_ = 0;
};

bool addsUp(BlockDevice& disk, std::uint64_t at) {
    if (at >= disk.size()) return false;
    WindowDevice w(disk, at, disk.size() - at);
    std::string ignored;
    return readBootRecord(w, ignored).has_value();
}

bool hasIpl(BlockDevice& disk) {
    char ipl[4];
    return disk.size() >= 8 && disk.read(4, ipl, 4) && std::memcmp(ipl, "IPL1", 4) == 0;
}

// A raw hard disk says nothing of its geometry: take the first usual one at
// which every FAT partition starts with a boot record that adds up.
bool probeGeometry(Disk& disk) {
    static constexpr std::uint32_t kGeometries[][2] = {{8, 17}, {8, 32}, {8, 33}, {4, 33}, {16, 63}};
    for (std::uint32_t sectorSize : {512u, 256u})
        for (auto [heads, sectors] : kGeometries) {
            const auto table = readPartitionTable(*disk.bytes, sectorSize, heads, sectors);
            if (!table) continue;
            bool any = false, all = true;
            for (const Partition& p : *table)
                if (p.fat()) any = true, all = all && addsUp(*disk.bytes, p.start);
            if (any && all) {
                disk.sectorSize = sectorSize;
                disk.heads = heads;
                disk.sectors = sectors;
                disk.cylinders = static_cast<std::uint32_t>(disk.bytes->size() / (sectorSize * heads * sectors));
                return true;
            }
        }
    return false;
}

}  // namespace

std::unique_ptr<ImageDrive> openImage(std::unique_ptr<BlockDevice> file, int partition, std::string& error) {
    std::unique_ptr<ImageDrive> d(new ImageDrive);
    d->file_ = std::move(file);
    // In a file of several disks (D88) the number picks the disk.
    auto disk = openContainer(*d->file_, error, partition < 0 ? 0 : static_cast<unsigned>(partition));
    if (!disk) return nullptr;
    d->disk_ = std::move(*disk);
    BlockDevice& bytes = *d->disk_.bytes;

    // An FDI/HDI header does not say whether it holds a floppy or a hard
    // disk: a hard disk starts with its IPL, a floppy with its boot record.
    const bool floppy = d->disk_.kind == DiskKind::Floppy || (d->disk_.kind == DiskKind::Either && !hasIpl(bytes));
    std::uint64_t start = 0, end = bytes.size();
    if (floppy) {
        if (partition > 1 && d->disk_.disks == 1) {
            error = d->disk_.format + " floppy image has one volume: no partition " + std::to_string(partition);
            return nullptr;
        }
    } else {
        if (d->disk_.sectorSize == 0 && !probeGeometry(d->disk_)) {
            error = "raw hard disk without a FAT partition at any usual geometry";
            return nullptr;
        }
        const auto table = readPartitionTable(bytes, d->disk_.sectorSize, d->disk_.heads, d->disk_.sectors);
        if (!table) {
            error = d->disk_.format + " image without a readable partition table";
            return nullptr;
        }
        const int wanted = partition == 0 ? 1 : partition;
        int seen = 0;
        const Partition* chosen = nullptr;
        std::string others;
        for (const Partition& p : *table) {
            if (!p.fat()) {
                others += (others.empty() ? "" : ", ") + ("partition " + std::to_string(p.slot) + " is " + p.kind());
                continue;
            }
            if (++seen == wanted) {
                chosen = &p;
                break;
            }
        }
        if (!chosen) {
            error = "no FAT12/FAT16 partition " + std::to_string(wanted) + " (the table holds " + std::to_string(seen) +
                    (seen == 1 ? " FAT partition" : " FAT partitions") + (others.empty() ? "" : "; " + others) + ")";
            return nullptr;
        }
        if (chosen->start >= bytes.size()) {
            error = "partition " + std::to_string(wanted) + " starts past the end of the disk";
            return nullptr;
        }
        start = chosen->start;
        if (chosen->end > start && chosen->end <= bytes.size()) end = chosen->end;
    }
    d->window_ = std::make_unique<WindowDevice>(bytes, start, end - start);
    d->fat_ = FatVolume::open(*d->window_, error);
    if (!d->fat_) {
        if (!floppy) error = "partition " + std::to_string(partition == 0 ? 1 : partition) + ": " + error;
        return nullptr;
    }
    const auto [device, inode] = d->file_->identity();
    d->volumeKey_ = {device, inode, d->disk_.disk, start};
    return d;
}

DriveEntry ImageDrive::look(const DrivePath& path) {
    const auto found = fat_->find(path);
    DriveEntry e;
    e.kind = found.kind;
    e.name = found.name;
    e.identity = found.entryAt + 1;
    return e;
}

std::unique_ptr<DriveFile> ImageDrive::openRead(const DrivePath& path) {
    const auto found = fat_->find(path);
    auto clusters = fat_->clustersOf(found);
    if (!clusters) return nullptr;
    return std::make_unique<ClusterFile>(*fat_, std::move(*clusters), found.size);
}

ReplaceOutcome ImageDrive::replace(const DrivePath& path, DriveFile& source) {
    // Read no further than the whole volume's data area could ever hold: a
    // huge source is a full disk, not a memory shortage.
    const BootRecord& boot = fat_->bootRecord();
    const std::uint64_t room = std::min<std::uint64_t>(std::uint64_t{boot.clusters} * boot.clusterBytes, 0xFFFFFFFFu);
    std::string content;
    char buffer[8192];
    for (;;) {
        const std::ptrdiff_t n = source.read(buffer, sizeof buffer);
        if (n < 0) return ReplaceOutcome::SourceUnreadable;
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
        if (content.size() > room) return ReplaceOutcome::DiskFull;
    }
    const std::time_t t = clock();
    const std::tm local = localTime(t);
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    const auto time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    const auto date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    // A signal that would end the run waits for the image to be whole: before
    // the commit it abandons the copy, after it the copy ends first.
    SignalsHeld held;
    return fat_->replace(path, content, time, date, [&] { return held.pending(); });
}

}  // namespace vexa::image
