// The drives and files of the host, as the host side asks for them by a
// host path (UTF-8 on every system); each host's folder implements them
// (posix/, win32/) beside its host_os.cpp.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "machine/dos/drive.h"
#include "machine/dos/image/block_device.h"

namespace vexa {

namespace image {

class ImageDrive;

// The image file `path` as a block device, open for reading, and for
// writing when the host allows and `readOnly` does not say otherwise;
// nullptr, with `error` saying why, when it cannot be opened for reading.
std::unique_ptr<BlockDevice> openImageFile(const std::string& path, std::string& error, bool readOnly = false);

// The drive on the `partition`-th FAT partition of the image file `file`
// (see openImage); `error` then names the file. With `readOnly`, the file is
// opened for reading alone.
std::unique_ptr<ImageDrive> openImageDrive(const std::string& file, int partition, std::string& error,
                                           bool readOnly = false);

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

// A host folder named by a host path exactly as given, held open for a copy
// of a tree: its files and folders found by their exact names, never
// through a link below it, and files written into it together.
class HostFolder {
public:
    // The folder at `path` (links followed as the system follows them),
    // made when it is missing and `make` says so (its parent must be
    // there); nullptr, with `error` saying why, when there is none.
    static std::unique_ptr<HostFolder> open(const std::string& path, bool make, std::string& error);
    virtual ~HostFolder() = default;
    // The folder `name` in it, made when it is missing and `make` says so;
    // nullptr, with `error`, when something else has the name (a link too).
    virtual std::unique_ptr<HostFolder> folder(const std::string& name, bool make, std::string& error) const = 0;

    struct Entry {
        enum class Kind { File, Folder, Other };
        std::string name;
        Kind kind = Kind::Other;
        std::uint64_t size = 0;
        std::time_t modified = 0;
    };
    // What it holds, in name order: regular files (a link to one followed),
    // folders, and all else as Other (a link to a folder too); false, with
    // `error`, when it cannot be read.
    virtual bool list(std::vector<Entry>& entries, std::string& error) const = 0;
    // The regular file `name` in it, open for reading; nullptr, with `error`.
    virtual std::unique_ptr<DriveFile> openFile(const std::string& name, std::string& error) const = 0;
    // Makes each of `files` (by its name in this folder) hold its bytes,
    // dated as it says, each replaced crash-safely; a name that a folder, a
    // link or anything but a regular file has is refused, and so is a file
    // without any write permission bit. Copied, or how the first that
    // failed ended, with `error` naming it.
    virtual ReplaceOutcome write(const std::vector<DriveCopy>& files, std::string& error) const = 0;
    // Its modification time set to `moment`, once what it holds is written.
    virtual void date(std::time_t moment) const = 0;
    // The path it was named by, and that of `name` in it, as the lines say them.
    const std::string& path() const { return path_; }
    std::string pathOf(const std::string& name) const { return pathIn(path_, name); }
    static std::string pathIn(const std::string& folder, const std::string& name) {
        return folder + (folder.ends_with('/') ? "" : "/") + name;
    }

protected:
    explicit HostFolder(std::string path) : path_(std::move(path)) {}

private:
    std::string path_;
};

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
