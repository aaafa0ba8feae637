// Host files named by a host path exactly as given, for the image tool's
// host side: the path is followed as the system follows it, links and all,
// but never matched against other names as a drive's DOS names are, and
// never converted to Shift-JIS and back.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "machine/dos/drive.h"
#include "machine/posix/file_replacement.h"

namespace vexa {

// The regular file that `path` names, open for reading (never waiting on a
// FIFO or a device); nullptr, with `error` saying why, when there is none.
std::unique_ptr<HostFile> openHostFile(const std::string& path, std::string& error);

// Makes the file that `path` names hold all of `source`'s bytes, replaced
// as replaceFile replaces (written beside, flushed, renamed over it, keeping
// what the old file had); a link is followed to the file it names, and the
// link stays. With `fresh`, refused when anything has that name already.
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
    // The folder `name` in it, made when it is missing and `make` says so;
    // nullptr, with `error`, when something else has the name (a link too).
    std::unique_ptr<HostFolder> folder(const std::string& name, bool make, std::string& error) const;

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
    bool list(std::vector<Entry>& entries, std::string& error) const;
    // The regular file `name` in it, open for reading; nullptr, with `error`.
    std::unique_ptr<HostFile> openFile(const std::string& name, std::string& error) const;
    // Makes each of `files` (by its name in this folder) hold its bytes,
    // dated as it says, replaced as replaceFiles replaces them; a name that
    // a folder, a link or anything but a regular file has is refused, and
    // so is a file without any write permission bit. Copied, or how the
    // first that failed ended, with `error` naming it.
    ReplaceOutcome write(const std::vector<DriveCopy>& files, std::string& error) const;
    // Its modification time set to `moment`, once what it holds is written.
    void date(std::time_t moment) const;
    // The path it was named by, and that of `name` in it, as the lines say them.
    const std::string& path() const { return path_; }
    std::string pathOf(const std::string& name) const { return pathIn(path_, name); }
    static std::string pathIn(const std::string& folder, const std::string& name) {
        return folder + (folder.ends_with('/') ? "" : "/") + name;
    }

private:
    HostFolder(FileDescriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    FileDescriptor fd_;  // open for reading, a directory
    std::string path_;
};

}  // namespace vexa
