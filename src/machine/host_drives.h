// The drives and files of the host, as the host side asks for them by a
// host path (UTF-8 on every system); each host's folder implements them
// (posix/, win32/) beside its host_os.cpp.
#pragma once

#include <memory>
#include <string>

#include "machine/dos/drive.h"
#include "machine/dos/image/block_device.h"

namespace vexa {

namespace image {

class ImageDrive;

// The image file `path` as a block device, open for reading, and for
// writing when the host allows; nullptr, with `error` saying why, when it
// cannot be opened for reading.
std::unique_ptr<BlockDevice> openImageFile(const std::string& path, std::string& error);

// The drive on the `partition`-th FAT partition of the image file `file`
// (see openImage); `error` then names the file.
std::unique_ptr<ImageDrive> openImageDrive(const std::string& file, int partition, std::string& error);

}  // namespace image

// The drive on host directory `dir`; nullptr with `error` saying why when it
// cannot be opened and listed. With `readOnly`, it refuses every write with
// that reason.
std::unique_ptr<Drive> openFolderDrive(const std::string& dir, std::string& error, const std::string& readOnly = {});

// The regular file that `path` names, open for reading (never waiting on a
// FIFO or a device); nullptr, with `error` saying why, when there is none.
// The path is followed as the system follows it, links and all, but never
// matched against other names as a drive's DOS names are.
std::unique_ptr<DriveFile> openHostFile(const std::string& path, std::string& error);

// Makes the file that `path` names hold all of `source`'s bytes, replaced
// crash-safely (written beside, flushed, put in its place, keeping what the
// old file had); a link is followed to the file it names, and the link
// stays. With `fresh`, refused when anything has that name already.
// Copied, or another outcome with `error` saying why.
ReplaceOutcome writeHostFile(const std::string& path, DriveFile& source, bool fresh, std::string& error);

// A new host file made whole or not at all, never over another: written
// where its name does not show, flushed, then given its name only while
// nothing holds it. A kill before that leaves no file of that name.
class NewFile : public image::BlockDevice {
public:
    // nullptr, with `error` saying why, when `path` names something already
    // or its folder cannot take a file. What is not committed goes with it.
    static std::unique_ptr<NewFile> create(const std::string& path, std::string& error);
    bool beginWrite() override { return true; }
    void endWrite() override {}
    bool holds(std::uint64_t, std::uint64_t) const override { return true; }
    // Flushes the file and gives it its name, then flushes the folder; false,
    // with failureReason, when it cannot (another file took the name
    // meanwhile, say), and nothing then holds the name.
    virtual bool commit() = 0;
};

}  // namespace vexa
