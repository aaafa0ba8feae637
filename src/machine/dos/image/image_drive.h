// A DOS drive on the FAT volume inside a PC-98 disk image: container,
// partition and volume put together behind the drive interface.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "machine/dos/drive.h"
#include "machine/dos/image/block_device.h"
#include "machine/dos/image/container.h"
#include "machine/dos/image/fat_volume.h"

namespace vexa::image {

class ImageDrive : public Drive {
public:
    DriveEntry look(const DrivePath& path) override;
    std::unique_ptr<DriveFile> openRead(const DrivePath& path) override;
    ReplaceOutcome replace(const DrivePath& path, DriveFile& source) override;
    // In one change of the volume, all of them or none.
    ReplaceOutcome replaceEach(const DrivePath& folder, const std::vector<DriveCopy>& files) override;
    ReplaceOutcome wouldReplace(const DrivePath& path, std::uint64_t size) override;
    // Refused: nothing asks an image for a file only where none is (backups
    // go to host folders).
    ReplaceOutcome create(const DrivePath& path, DriveFile& source) override;
    bool makeDirectory(const DrivePath& path) override;
    bool remove(const DrivePath& path) override;
    bool removeDirectory(const DrivePath& path) override;
    bool rename(const DrivePath& path, const Bytes& name) override;
    FatVolume& volume() { return *fat_; }
    // The volume's bytes, as its boot record counts them.
    std::uint64_t volumeBytes() const;
    // Where they lie in the image file, when they lie there in one run.
    std::optional<std::uint64_t> volumeOffset() const { return window_->fileRun(0, volumeBytes()); }
    const Disk& disk() const { return disk_; }
    std::string failureReason() const override { return failure_; }
    std::vector<DriveEntry> list(const DrivePath& path) override;
    Survey survey(const DrivePath& path, const std::vector<Bytes>& files) override;
    std::vector<std::uint64_t> folderStorage(const DrivePath& path) override;

    // Two drives on one volume (the same image file, disk and partition).
    bool sameVolume(const ImageDrive& other) const { return volumeKey_ == other.volumeKey_; }
    // The moment a copy is dated with; the host's local time unless a test sets it.
    std::function<std::time_t()> clock = [] { return std::time(nullptr); };

private:
    friend std::unique_ptr<ImageDrive> openImage(std::shared_ptr<BlockDevice>, Disk, int, std::string&);
    ImageDrive() = default;
    ReplaceOutcome failed(ReplaceOutcome outcome, std::string why);
    // One change of the volume's, the signals that end a run held until it
    // is over; true when it was made, else the volume's reason kept.
    bool changed(const std::function<ReplaceOutcome()>& change);
    // What tells an entry from every other: a folder by where its chain
    // starts, so that two entries of one folder are one; a file by its entry.
    std::uint64_t identityOf(const FatVolume::Found& found) const;
    // Shared with the other drives of one listing of the image (see volumesOf).
    std::shared_ptr<BlockDevice> file_;
    Disk disk_;
    std::unique_ptr<BlockDevice> window_;
    std::unique_ptr<FatVolume> fat_;
    std::tuple<std::uint64_t, std::uint64_t, unsigned, std::uint64_t> volumeKey_{};  // file, disk, partition start
    std::string failure_;
};

// The drive on the `partition`-th FAT partition (1-based, 0 for the first)
// of the image on `file`, or on a floppy's whole volume; nullptr, with
// `error` saying what is wrong, when the image is refused.
std::unique_ptr<ImageDrive> openImage(std::unique_ptr<BlockDevice> file, int partition, std::string& error);

// The same on `disk`, which the container of `file` gave for that number.
std::unique_ptr<ImageDrive> openImage(std::shared_ptr<BlockDevice> file, Disk disk, int partition, std::string& error);

}  // namespace vexa::image
