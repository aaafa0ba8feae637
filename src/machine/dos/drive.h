// What DOS needs of one drive, whatever stands behind it: a host directory or
// a FAT volume inside a disk image. Nothing here is a host path: a drive is
// asked by the names of a DOS path below its root, and every file it hands out
// is already open, so that no later lookup can lead anywhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace vexa {

// The names of a DOS path below a drive's root, in order, as matched by DOS:
// never empty names, never `.` or `..` (the drive table folds those first).
// The root itself is the empty list.
using DrivePath = std::vector<Bytes>;

// One regular file, open for reading from its start.
class DriveFile {
public:
    virtual ~DriveFile() = default;
    // Up to `size` bytes of the file's next bytes into `data`: how many were
    // read, 0 at the end, -1 when the medium cannot be read.
    virtual std::ptrdiff_t read(char* data, std::size_t size) = 0;
    // How many bytes the file holds, when known before reading it.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }
};

enum class EntryKind { Missing, File, Directory, Other };

// What a DOS path names.
struct DriveEntry {
    EntryKind kind = EntryKind::Missing;
    // The entry's own name as its directory holds it (Shift-JIS), for a copy
    // into a directory; empty for the root and for a missing entry.
    Bytes name;
    // Equal for two paths that name the same file or folder of the same
    // drive (0 where the drive does not tell).
    std::uint64_t identity = 0;
    // What a listing shows of it (`list` fills them; `look` need not).
    std::uint64_t size = 0;
    std::uint16_t date = 0, time = 0;  // DOS format: the last change
    std::uint8_t attributes = 0;       // DOS bits: read-only 0x01, hidden 0x02, system 0x04, folder 0x10, archive 0x20
};

// One file of a copy of several into one folder: its name there, its bytes
// (whose size the source tells), and the moment it is dated with; or, with
// `folder`, a new empty folder of that name (no source), as makeDirectory
// makes one.
struct DriveCopy {
    Bytes name;
    DriveFile* source = nullptr;
    std::time_t modified = 0;
    bool folder = false;
};

// How a replacement ended; each but Copied left the destination as it was.
// NameTaken: the name was there already, for a file made only where none is.
enum class ReplaceOutcome { Copied, SourceUnreadable, CreationError, DiskFull, NameTaken };

class Drive {
public:
    virtual ~Drive() = default;
    // What `path` names. A path through something that is not a directory,
    // or out of the drive, is Missing.
    virtual DriveEntry look(const DrivePath& path) = 0;
    // The regular file at `path`, open; nullptr when there is none (missing,
    // a directory or a special file, unreadable). Never waits on a device.
    virtual std::unique_ptr<DriveFile> openRead(const DrivePath& path) = 0;
    // Makes the file at `path` (an existing regular file, or a new name in an
    // existing directory) hold all of `source`'s bytes, so that a crash at any
    // moment leaves either the old file or the whole new one. The last name of
    // `path` is the new file's name when it does not exist yet.
    virtual ReplaceOutcome replace(const DrivePath& path, DriveFile& source) = 0;
    // Makes each of `files` a file of the folder at `folder`, as `replace`
    // makes one (a crash leaving each wholly old or wholly new), dated as
    // each says; the drive may flush them together. Copied, or how the
    // first that failed ended, with the reason kept: files before it may
    // have been copied.
    virtual ReplaceOutcome replaceEach(const DrivePath& folder, const std::vector<DriveCopy>& files) {
        for (const DriveCopy& f : files) {
            DrivePath path = folder;
            path.push_back(f.name);
            if (f.folder) {
                if (!makeDirectory(path)) return ReplaceOutcome::CreationError;
            } else if (const ReplaceOutcome r = replace(path, *f.source); r != ReplaceOutcome::Copied) {
                return r;
            }
        }
        return ReplaceOutcome::Copied;
    }
    // As `replace`, but only where nothing has that name: NameTaken, changing
    // nothing, when something has, even when another process takes the name
    // meanwhile. A drive that cannot promise it refuses (CreationError).
    virtual ReplaceOutcome create(const DrivePath& path, DriveFile& source) {
        (void)path;
        (void)source;
        return ReplaceOutcome::CreationError;
    }
    // What `replace` of `size` bytes at `path` would end as, told by the
    // checks it makes before its first write, writing nothing: Copied when it
    // would go ahead, else its outcome with the reason kept.
    virtual ReplaceOutcome wouldReplace(const DrivePath& path, std::uint64_t size) {
        (void)path;
        (void)size;
        return ReplaceOutcome::Copied;
    }
    // Why the last call of this drive that failed failed, in the user's
    // terms ("the image is locked by another process"); empty when unknown.
    virtual std::string failureReason() const { return {}; }
    // Makes the folder `path`, whose parent is there and whose name is not,
    // so that a crash leaves it wholly made or not at all; false, with the
    // reason kept, when it cannot.
    virtual bool makeDirectory(const DrivePath& path) {
        (void)path;
        return false;
    }
    // Removes the file at `path`, so that a crash leaves it wholly there or
    // wholly gone; false, with the reason kept, when it cannot (a folder, a
    // read-only file, nothing of that name, a drive that may not be written).
    virtual bool remove(const DrivePath& path) {
        (void)path;
        return false;
    }
    // Removes the empty folder at `path`, as crash-safely; false, with the
    // reason kept, when it cannot (a file, a folder that holds anything).
    virtual bool removeDirectory(const DrivePath& path) {
        (void)path;
        return false;
    }
    // Gives the file or folder at `path` the name `name` inside its folder,
    // in one step; false, with the reason kept, when it cannot (the name
    // taken by another).
    virtual bool rename(const DrivePath& path, const Bytes& name) {
        (void)path;
        (void)name;
        return false;
    }
    // The entries of the folder at `path`, each by its name and kind, in the
    // folder's order; empty when it is no folder, cannot be read, or the
    // drive does not tell.
    virtual std::vector<DriveEntry> list(const DrivePath& path) {
        (void)path;
        return {};
    }
    // What a search through folders needs of the folder at `path`: the
    // folders in it, and whether each of `files` is a file there (names as
    // DOS matches them), as `list` tells them; a drive may read the folder
    // once for it, without holding its other entries.
    struct Survey {
        std::vector<DriveEntry> folders;
        std::vector<bool> files;
    };
    virtual Survey survey(const DrivePath& path, const std::vector<Bytes>& files);
    // Keys of what holds the folder at `path` (an image's clusters of its
    // chain; a host folder's identity): two folders that share a key share
    // entries, as a folder that loops back does with itself. Empty when it
    // is no folder or the drive does not tell.
    virtual std::vector<std::uint64_t> folderStorage(const DrivePath& path) {
        const DriveEntry e = look(path);
        if (e.kind != EntryKind::Directory || e.identity == 0) return {};
        return {e.identity};
    }
};

}  // namespace vexa
