#include "machine/dos/image/image_drive.h"

#include <algorithm>

#include "machine/dos/memory_file.h"
#include "machine/host_os.h"
#include "machine/dos/image/partition_table.h"

namespace vexa::image {

namespace {

// A file of the volume, read a run of neighbouring clusters at a time, so
// that a huge file costs only what its reader keeps of it.
class ClusterFile : public DriveFile {
public:
    ClusterFile(FatVolume& volume, std::vector<std::uint32_t> clusters, std::uint64_t size)
        : volume_(volume), clusters_(std::move(clusters)), size_(size) {}
    std::ptrdiff_t read(char* data, std::size_t size) override {
        const std::uint64_t clusterBytes = volume_.bootRecord().clusterBytes;
        std::size_t done = 0;
        while (done < size && at_ < size_) {
            const std::size_t k = static_cast<std::size_t>(at_ / clusterBytes);
            std::size_t next = k + 1;
            while (next < clusters_.size() && clusters_[next] == clusters_[next - 1] + 1) ++next;
            const std::uint64_t offset = at_ % clusterBytes, run = (next - k) * clusterBytes - offset;
            const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>({size - done, run, size_ - at_}));
            if (!volume_.readClusters(clusters_[k], offset, data + done, part)) return -1;
            done += part;
            at_ += part;
        }
        return static_cast<std::ptrdiff_t>(done);
    }
    std::optional<std::uint64_t> size() const override { return size_; }

private:
    FatVolume& volume_;
    std::vector<std::uint32_t> clusters_;
    std::uint64_t size_, at_ = 0;
};

// The bytes a partition may use: to its table entry's end (or the disk's),
// and never past the start of the partition after it.
struct Extent {
    std::uint64_t start = 0, end = 0;
    int cutBy = 0;  // the slot of the partition that shortens it, 0 for none
};

Extent extentOf(const Partition& p, const std::vector<Partition>& table, std::uint64_t diskSize) {
    Extent e{p.start, p.end > p.start && p.end <= diskSize ? p.end : diskSize, 0};
    for (const Partition& q : table)
        if (q.slot != p.slot && q.start >= p.start && q.start < e.end) e.end = q.start, e.cutBy = q.slot;
    return e;
}

bool addsUp(BlockDevice& disk, const Extent& e, std::string& error) {
    if (e.start >= disk.size() || e.end <= e.start) {
        error = "no boot record (the partition is empty)";
        return false;
    }
    WindowDevice w(disk, e.start, e.end - e.start);
    return readBootRecord(w, error).has_value();
}

// The first usual PC-98 geometry (of `sectorSizes`) at which every FAT
// partition starts with a boot record that adds up and whose volume fits
// inside the partition's extent; failing that, with `fitting` false, the
// first at which each starts with one whatever its size (so that the
// refusal can say what does not fit). A raw hard disk says nothing of its own.
bool probeGeometry(Disk& disk, std::initializer_list<std::uint32_t> sectorSizes, bool fitting) {
    static constexpr std::uint32_t kGeometries[][2] = {{8, 17}, {8, 32}, {8, 33}, {4, 33}, {16, 63}};
    for (std::uint32_t sectorSize : sectorSizes)
        for (auto [heads, sectors] : kGeometries) {
            const auto table = readPartitionTable(*disk.bytes, sectorSize, heads, sectors);
            if (!table) continue;
            bool any = false, all = true;
            std::string ignored;
            for (const Partition& p : *table) {
                if (!p.fat()) continue;
                any = true;
                Extent e = extentOf(p, *table, disk.bytes->size());
                if (!fitting) e.end = disk.bytes->size();
                all = all && addsUp(*disk.bytes, e, ignored);
            }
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

// Why the volume at `e` is refused: the next partition's start cuts it short,
// or what its boot record says.
std::string refusal(BlockDevice& disk, const Extent& e, const std::string& why) {
    Extent whole = e;
    whole.end = disk.size();
    std::string ignored;
    if (e.cutBy && addsUp(disk, whole, ignored))
        return "its volume runs into partition " + std::to_string(e.cutBy) +
               " (each partition ends where the next one starts)";
    return why;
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
    const int wanted = partition == 0 ? 1 : partition;
    Extent extent{0, bytes.size(), 0};
    if (floppy) {
        if (partition > 1 && d->disk_.disks == 1) {
            error = d->disk_.format + " floppy image has one volume: no partition " + std::to_string(partition);
            return nullptr;
        }
    } else {
        const bool probed = d->disk_.sectorSize == 0;
        if (probed && !probeGeometry(d->disk_, {512, 256}, true) && !probeGeometry(d->disk_, {512, 256}, false)) {
            error = "raw hard disk without a FAT partition at any usual geometry";
            return nullptr;
        }
        auto choose = [&](std::string& why) -> std::optional<Extent> {
            const auto table = readPartitionTable(bytes, d->disk_.sectorSize, d->disk_.heads, d->disk_.sectors);
            if (!table) {
                why = d->disk_.format + " image without a readable partition table";
                return std::nullopt;
            }
            int seen = 0;
            std::string others;
            for (const Partition& p : *table) {
                if (!p.fat()) {
                    others +=
                        (others.empty() ? "" : ", ") + ("partition " + std::to_string(p.slot) + " is " + p.kind());
                    continue;
                }
                if (++seen == wanted) {
                    if (p.start >= bytes.size()) {
                        why = "partition " + std::to_string(wanted) + " starts past the end of the disk";
                        return std::nullopt;
                    }
                    return extentOf(p, *table, bytes.size());
                }
            }
            why = "no FAT partition " + std::to_string(wanted) + " (the table holds " + std::to_string(seen) +
                  (seen == 1 ? " FAT partition" : " FAT partitions") + (others.empty() ? "" : "; " + others) + ")";
            return std::nullopt;
        };
        auto chosen = choose(error);
        if (!chosen) return nullptr;
        std::string why;
        if (!probed && !addsUp(bytes, *chosen, why)) {
            // Some emulators write a header whose geometry is not the one the
            // table was made in: the usual ones are tried before giving up.
            const std::uint32_t heads = d->disk_.heads, sectors = d->disk_.sectors;
            if (probeGeometry(d->disk_, {d->disk_.sectorSize}, true)) {
                chosen = choose(error);
                if (!chosen) return nullptr;
            } else {
                why = refusal(bytes, *chosen, why);
                if (!chosen->cutBy)
                    why = "no FAT volume where the partition table puts it, in the header's geometry (" +
                          std::to_string(heads) + " heads, " + std::to_string(sectors) +
                          " sectors a track) or any usual one: the header and the table disagree, or the volume is "
                          "damaged (" +
                          why + ")";
                error = "partition " + std::to_string(wanted) + ": " + why;
                return nullptr;
            }
        }
        extent = *chosen;
    }
    d->window_ = std::make_unique<WindowDevice>(bytes, extent.start, extent.end - extent.start);
    d->fat_ = FatVolume::open(*d->window_, error);
    if (!d->fat_) {
        // Of several disks, the one refused is named as the container names it.
        if (!floppy) error = "partition " + std::to_string(wanted) + ": " + refusal(bytes, extent, error);
        else if (d->disk_.disks > 1) error = "disk " + std::to_string(d->disk_.disk) + ": " + error;
        return nullptr;
    }
    const auto [device, inode] = d->file_->identity();
    d->volumeKey_ = {device, inode, d->disk_.disk, extent.start};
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

std::vector<DriveEntry> ImageDrive::list(const DrivePath& path) {
    std::vector<DriveEntry> entries;
    for (const FatVolume::Found& found : fat_->list(path))
        entries.push_back({found.kind, found.name, found.entryAt + 1, found.kind == EntryKind::File ? found.size : 0,
                           found.date, found.time, found.attributes});
    return entries;
}

std::unique_ptr<DriveFile> ImageDrive::openRead(const DrivePath& path) {
    failure_.clear();
    const auto found = fat_->find(path);
    auto clusters = fat_->clustersOf(found);
    if (!clusters) {
        if (found.kind == EntryKind::File)
            failure_ = "the volume is damaged: the file's chain is shorter than its size";
        return nullptr;
    }
    return std::make_unique<ClusterFile>(*fat_, std::move(*clusters), found.size);
}

ReplaceOutcome ImageDrive::replace(const DrivePath& path, DriveFile& source) {
    failure_.clear();
    // A source that does not say its size is read whole first, no further
    // than the volume's data area could ever hold: a huge source is a full
    // disk, not a memory shortage. Every file of a drive says it.
    std::optional<MemoryFile> held;
    std::optional<std::uint64_t> size = source.size();
    if (!size) {
        const BootRecord& boot = fat_->bootRecord();
        const std::uint64_t room =
            std::min<std::uint64_t>(std::uint64_t{boot.clusters} * boot.clusterBytes, 0xFFFFFFFFu);
        std::string content;
        char buffer[8192];
        for (;;) {
            const std::ptrdiff_t n = source.read(buffer, sizeof buffer);
            if (n < 0) return failed(ReplaceOutcome::SourceUnreadable, "the source cannot be read");
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
            if (content.size() > room) return failed(ReplaceOutcome::DiskFull, "the source is larger than the volume");
        }
        size = content.size();
        held.emplace(std::move(content));
    }
    const std::time_t t = clock();
    const std::tm local = localTime(t);
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    const auto time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    const auto date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    // A signal that would end the run waits for the image to be whole: before
    // the commit it abandons the copy, after it the copy ends first.
    SignalsHeld signals;
    const ReplaceOutcome outcome = fat_->replace(path, held ? static_cast<DriveFile&>(*held) : source, *size, time,
                                                 date, [&] { return signals.pending(); });
    if (outcome != ReplaceOutcome::Copied) failure_ = fat_->failureReason();
    return outcome;
}

bool ImageDrive::makeDirectory(const DrivePath& path) {
    failure_.clear();
    const std::tm local = localTime(clock());
    const int year = std::clamp(local.tm_year + 1900, 1980, 2107);
    const auto time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    const auto date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    SignalsHeld signals;
    if (fat_->makeDirectory(path, time, date) == ReplaceOutcome::Copied) return true;
    failure_ = fat_->failureReason();
    return false;
}

ReplaceOutcome ImageDrive::failed(ReplaceOutcome outcome, std::string why) {
    failure_ = std::move(why);
    return outcome;
}

}  // namespace vexa::image
