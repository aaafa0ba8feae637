/*
 * Presents one FAT volume inside a disk image as a drive of files and folders. Opening goes from
 * the image file through its container to a chosen disk, then to a window on one volume, and last
 * to the FAT code, each layer built on the one before. Lookups and listings turn what that FAT
 * code finds into drive entries, and changes are handed to it with signals held. Refusals come
 * back as an outcome, a null pointer or false, with the reason, where there is one, left in a
 * member that the next operation that can fail clears or overwrites.
 */
#include "machine/dos/image/image_drive.h"

#include <algorithm>

#include "machine/dos/dos_names.h"
#include "machine/dos/memory_file.h"
#include "machine/host_os.h"
#include "machine/dos/image/fat_directory.h"
#include "machine/dos/image/partition_choice.h"

namespace vexa::image {

namespace {

// A file of the volume, read a run of neighbouring clusters at a time, so
// that a huge file costs only what its reader keeps of it.
class ClusterFile : public DriveFile {
public:
    // Keeps a reference to the volume, so the drive that owns the volume must outlive the file.
    ClusterFile(FatVolume& volume, std::vector<std::uint32_t> clusters, std::uint64_t size)
        : volume_(volume), clusters_(std::move(clusters)), size_(size) {}
    // Returns fewer bytes than asked for at the file's end and 0 once there. A failed cluster read
    // gives -1 even when earlier runs of the same call succeeded, and the position stays past
    // those runs.
    std::ptrdiff_t read(char* data, std::size_t size) override {
        const std::uint64_t clusterBytes = volume_.bootRecord().clusterBytes;
        std::size_t done = 0;
        while (done < size && at_ < size_) {
            const std::size_t k = static_cast<std::size_t>(at_ / clusterBytes);
            // Extends the run while the cluster numbers rise by one. With 1024-byte clusters 5, 6,
            // 7, 20 and position 1500, k is 1 and next stops at 3; the offset is 476 and the run 2
            // * 1024 - 476 = 1572 bytes, up to the end of cluster 7.
            std::size_t next = k + 1;
            while (next < clusters_.size() && clusters_[next] == clusters_[next - 1] + 1) ++next;
            const std::uint64_t offset = at_ % clusterBytes, run = (next - k) * clusterBytes - offset;
            // The file's size is one of the limits because its last cluster may be partly used.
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

}  // namespace

std::unique_ptr<ImageDrive> openImage(std::unique_ptr<BlockDevice> file, int partition, std::string& error) {
    // Shared because the drive keeps the file for as long as it reads the disk found in it.
    std::shared_ptr<BlockDevice> shared = std::move(file);
    // In a file of several disks (D88) the number picks the disk.
    auto disk = openContainer(*shared, error, partition < 0 ? 0 : static_cast<unsigned>(partition));
    if (!disk) return nullptr;
    return openImage(std::move(shared), std::move(*disk), partition, error);
}

// The file and disk are moved into the drive first, so that the window and the volume are built on
// objects the drive itself owns.
std::unique_ptr<ImageDrive> openImage(std::shared_ptr<BlockDevice> file, Disk disk, int partition, std::string& error) {
    std::unique_ptr<ImageDrive> d(new ImageDrive);
    d->file_ = std::move(file);
    d->disk_ = std::move(disk);
    const auto extent = chooseVolume(d->disk_, partition, error);
    if (!extent) return nullptr;
    d->window_ = std::make_unique<WindowDevice>(*d->disk_.bytes, extent->start, extent->end - extent->start);
    d->fat_ = FatVolume::open(*d->window_, error);
    if (!d->fat_) {
        // The FAT code's own reason goes in as an argument and is replaced by the fuller refusal.
        error = volumeRefusal(d->disk_, *extent, partition, error);
        return nullptr;
    }
    const auto [device, inode] = d->file_->identity();
    // The disk's number and the volume's start tell apart volumes that share one host file.
    d->volumeKey_ = {device, inode, d->disk_.disk, extent->start};
    return d;
}

std::uint64_t ImageDrive::volumeBytes() const {
    return std::uint64_t{fat_->bootRecord().totalSectors} * fat_->bootRecord().sectorSize;
}

// A directory is known by where its chain starts, a file by where its entry lies. The top bit
// keeps the two ranges apart: a directory starting at cluster 5 gives 0x8000000000000005, an entry
// at 0x2600 gives 0x2601. Adding 1 keeps an entry at offset 0 from giving 0.
std::uint64_t ImageDrive::identityOf(const FatVolume::Found& found) const {
    if (found.kind == EntryKind::Directory)
        return std::uint64_t{1} << 63 | chainStart(found.firstCluster, fat_->bootRecord());
    return found.entryAt + 1;
}

DriveEntry ImageDrive::look(const DrivePath& path) {
    const auto found = fat_->find(path);
    DriveEntry e;
    e.kind = found.kind;
    e.name = found.name;
    e.identity = identityOf(found);
    return e;
}

std::vector<DriveEntry> ImageDrive::list(const DrivePath& path) {
    std::vector<DriveEntry> entries;
    for (const FatVolume::Found& found : fat_->list(path))
        entries.push_back({found.kind, found.name, identityOf(found), found.kind == EntryKind::File ? found.size : 0,
                           found.date, found.time, found.attributes});
    return entries;
}

Drive::Survey ImageDrive::survey(const DrivePath& path, const std::vector<Bytes>& files) {
    FatVolume::Survey found = fat_->survey(path, files);
    Survey s;
    s.files = std::move(found.files);
    // Folders carry zero for size, date and time here, unlike the entries of a listing.
    for (const FatVolume::Found& f : found.folders) s.folders.push_back({f.kind, f.name, identityOf(f), 0, 0, 0, f.attributes});
    return s;
}

std::vector<std::uint64_t> ImageDrive::folderStorage(const DrivePath& path) {
    const std::vector<std::uint32_t> chain = fat_->folderChain(path);
    return {chain.begin(), chain.end()};
}

std::unique_ptr<DriveFile> ImageDrive::openRead(const DrivePath& path) {
    failure_.clear();
    const auto found = fat_->find(path);
    auto clusters = fat_->clustersOf(found);
    if (!clusters) {
        // For anything but a file the null result comes with an empty failure text.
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
        // The second limit is the largest size a 32-bit field can hold. For 2847 clusters of 512
        // bytes the room is 1457664 bytes.
        const std::uint64_t room =
            std::min<std::uint64_t>(std::uint64_t{boot.clusters} * boot.clusterBytes, 0xFFFFFFFFu);
        std::string content;
        char buffer[8192];
        for (;;) {
            const std::ptrdiff_t n = source.read(buffer, sizeof buffer);
            if (n < 0) return failed(ReplaceOutcome::SourceUnreadable, "the source cannot be read");
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
            // Checked after each append, so at most one buffer beyond the room is held in memory;
            // content of exactly that size passes.
            if (content.size() > room) return failed(ReplaceOutcome::DiskFull, "the source is larger than the volume");
        }
        // Taken before the content is moved away on the next line.
        size = content.size();
        held.emplace(std::move(content));
    }
    const DosStamp now = dosStamp(localTime(clock()));
    // A signal that would end the run waits for the image to be whole: before
    // the commit it abandons the copy, after it the copy ends first.
    SignalsHeld signals;
    const ReplaceOutcome outcome = fat_->replace(path, held ? static_cast<DriveFile&>(*held) : source, *size, now.time,
                                                 now.date, [&] { return signals.pending(); });
    if (outcome != ReplaceOutcome::Copied) failure_ = fat_->failureReason();
    return outcome;
}

// Each source must tell its size here, since none is read into memory first. The list is completed
// before the volume is touched, so a source without a size fails the whole call with nothing
// written.
ReplaceOutcome ImageDrive::replaceEach(const DrivePath& folder, const std::vector<DriveCopy>& files) {
    failure_.clear();
    std::vector<FatVolume::NewFile> each;
    for (const DriveCopy& f : files) {
        const DosStamp stamp = dosStamp(localTime(f.modified));
        if (f.folder) {
            // A folder has no source and no length; the last field marks it as one.
            each.push_back({f.name, nullptr, 0, stamp.time, stamp.date, true});
            continue;
        }
        const std::optional<std::uint64_t> size = f.source->size();
        if (!size) return failed(ReplaceOutcome::SourceUnreadable, "the source does not tell its size");
        each.push_back({f.name, f.source, *size, stamp.time, stamp.date});
    }
    SignalsHeld signals;
    const ReplaceOutcome outcome = fat_->replaceAll(folder, each, [&] { return signals.pending(); });
    if (outcome != ReplaceOutcome::Copied) failure_ = fat_->failureReason();
    return outcome;
}

ReplaceOutcome ImageDrive::create(const DrivePath&, DriveFile&) {
    return failed(ReplaceOutcome::CreationError, "an image makes no file only where none is; give a host folder");
}

ReplaceOutcome ImageDrive::wouldReplace(const DrivePath& path, std::uint64_t size) {
    failure_.clear();
    const ReplaceOutcome outcome = fat_->wouldReplace(path, size);
    if (outcome != ReplaceOutcome::Copied) failure_ = fat_->failureReason();
    return outcome;
}

// Runs one change with signals held throughout. The change gets no way to ask for a pending
// signal, so unlike a copy it is not abandoned for one.
bool ImageDrive::changed(const std::function<ReplaceOutcome()>& change) {
    failure_.clear();
    SignalsHeld signals;
    if (change() == ReplaceOutcome::Copied) return true;
    failure_ = fat_->failureReason();
    return false;
}

bool ImageDrive::makeDirectory(const DrivePath& path) {
    const DosStamp now = dosStamp(localTime(clock()));
    return changed([&] { return fat_->makeDirectory(path, now.time, now.date); });
}

bool ImageDrive::remove(const DrivePath& path) {
    // The flag is what separates this from removing a directory, which passes true to the same
    // call.
    return changed([&] { return fat_->remove(path, false); });
}

bool ImageDrive::removeDirectory(const DrivePath& path) {
    return changed([&] { return fat_->remove(path, true); });
}

bool ImageDrive::rename(const DrivePath& path, const Bytes& name) {
    return changed([&] { return fat_->rename(path, name); });
}

// Hands the outcome back so that a caller can record the reason and return in one statement.
ReplaceOutcome ImageDrive::failed(ReplaceOutcome outcome, std::string why) {
    failure_ = std::move(why);
    return outcome;
}

}  // namespace vexa::image
