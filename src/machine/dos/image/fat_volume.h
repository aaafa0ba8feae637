// A FAT12, FAT16 or FAT32 volume of PC-98 DOS on a block device: its directories,
// 8.3 Shift-JIS names, files read a run of clusters at a time, and one file
// replaced or created so that a crash at any moment leaves the old file or
// the whole new one. Its table, directories and check each have their own
// file (fat_table.h, fat_directory.h, fat_check.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/drive.h"
#include "machine/dos/image/block_device.h"
#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/fat_check.h"
#include "machine/dos/image/fat_table.h"

namespace vexa::image {

class DirectoryCache;
struct Directory;

class FatVolume {
public:
    // nullptr, with `error`, when the boot record does not add up.
    static std::unique_ptr<FatVolume> open(BlockDevice& volume, std::string& error);
    ~FatVolume();
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;

    struct Found {
        EntryKind kind = EntryKind::Missing;
        Bytes name;                 // as the directory holds it, "NAME.EXT"
        std::uint64_t entryAt = 0;  // the entry's byte in the volume; 0 for the root
        std::uint8_t attributes = 0;
        std::uint32_t firstCluster = 0, size = 0;
        std::uint16_t time = 0, date = 0;  // filled by `list`
    };
    // What `path` names; kind Missing when nothing (or the medium fails).
    Found find(const DrivePath& path);
    // The live entries of the folder at `path`, in the folder's order
    // (never `.`, `..`, long names, the label or deleted entries); empty
    // when it is no folder or cannot be read.
    std::vector<Found> list(const DrivePath& path);
    // The folders in the folder at `path`, and whether each of `files` is a
    // file there, in one pass through it that keeps none of its entries.
    struct Survey {
        std::vector<Found> folders;
        std::vector<bool> files;
    };
    Survey survey(const DrivePath& path, const std::vector<Bytes>& files);
    // The chain of the folder at `path`, as far as a folder may reach (the
    // root of FAT12 and FAT16, before the data area, as cluster 0); empty
    // when it is no folder.
    std::vector<std::uint32_t> folderChain(const DrivePath& path);
    // The clusters that hold a file `find` gave, in order, as many as its
    // size needs; nullopt when its chain is too short for its size.
    std::optional<std::vector<std::uint32_t>> clustersOf(const Found& file);
    // `n` bytes at `offset` of data cluster `cluster` and the clusters that
    // follow it on the volume; false past the data area or on a read failure.
    bool readClusters(std::uint32_t cluster, std::uint64_t offset, char* data, std::size_t n);
    // The whole content of a file `find` gave; nullopt when it cannot be read.
    std::optional<std::string> read(const Found& file);

    // Makes the file at `path` hold the `size` bytes `source` gives, in the
    // crash-safe order, dated `time`/`date` (DOS format). Changes nothing
    // unless it copies, and writes nothing on a damaged volume. `stop`,
    // asked before each step up to the commit, abandons the copy when true:
    // the new chain, if written, is taken out of the FATs again and only
    // free clusters have changed.
    ReplaceOutcome replace(const DrivePath& path, DriveFile& source, std::uint64_t size, std::uint16_t time,
                           std::uint16_t date, const std::function<bool()>& stop = {});
    ReplaceOutcome replace(const DrivePath& path, const std::string& content, std::uint16_t time, std::uint16_t date,
                           const std::function<bool()>& stop = {});
    // One file of a change of several in one folder: its name there, where
    // its `size` bytes come from, and its date (DOS format); or, with
    // `directory`, a new empty folder (no source, no size).
    struct NewFile {
        Bytes name;
        DriveFile* source = nullptr;
        std::uint64_t size = 0;
        std::uint16_t time = 0, date = 0;
        bool directory = false;
    };
    // Makes each of `files` a file of the folder at `folder` that holds its
    // bytes, as `replace` makes one, in one change whose steps are each
    // flushed once for all of them: a crash at any moment leaves each file
    // wholly old or wholly new. Changes nothing unless it copies them all.
    ReplaceOutcome replaceAll(const DrivePath& folder, const std::vector<NewFile>& files,
                              const std::function<bool()>& stop = {});
    // What `replace` of `size` bytes at `path` would end as: the same lock,
    // checks and plan, and nothing written.
    ReplaceOutcome wouldReplace(const DrivePath& path, std::uint64_t size);

    // The free clusters of the first FAT; nullopt when it cannot be read.
    std::optional<std::uint32_t> freeClusters();
    // The volume label (the root's label entry, else the boot record's),
    // trailing blanks removed; empty when there is none.
    Bytes label();

    // Makes the folder `path` (its parent there, its name not), dated
    // `time`/`date`, in the same crash-safe order as a new file: its cluster
    // with `.` and `..`, flushed; the chain, flushed; the entry, byte 0 last.
    ReplaceOutcome makeDirectory(const DrivePath& path, std::uint16_t time, std::uint16_t date);

    // Removes the file at `path` (with `folder`, the empty folder) in the
    // crash-safe order: its entry marked deleted, with its long name's
    // entries in the same write, flushed (it is gone); then its chain freed
    // in every FAT, flushed. Refused, changing nothing, as a replacement
    // is, and for a read-only file or a folder that holds anything.
    ReplaceOutcome remove(const DrivePath& path, bool folder);
    // Gives the file or folder at `path` the 8.3 name `name` in its folder
    // by one write of its entry's name, flushed; the entries of its long
    // name, which would name it no more, marked deleted in the same write.
    ReplaceOutcome rename(const DrivePath& path, const Bytes& name);

    // What a disk check would find wrong with the volume as it is now, in
    // the user's words; empty when it is sound.
    std::string damage();
    // All that a disk check finds on the volume as it is now, its FATs read
    // whole and compared; nullopt when its FAT cannot be read.
    std::optional<VolumeReport> report();
    // Why the last replacement that failed failed; empty when unknown.
    const std::string& failureReason() const { return failure_; }

    const BootRecord& bootRecord() const { return boot_; }

private:
    FatVolume(BlockDevice& volume, const BootRecord& boot);

    // What a change will write, known before it writes anything.
    struct Plan;

    // The entry at `path`, its first `count` names followed from the root
    // through `fat`.
    Found walk(Fat& fat, const DrivePath& path, std::size_t count);
    // At the start of each lookup: what was read is kept only while the
    // medium's stamp says that nothing changed since.
    void keepIfUnchanged();
    // Everything read forgotten (buffers kept, to be read into again).
    void forget();
    // `outcome`, `why` kept as the failure's reason.
    ReplaceOutcome fail(ReplaceOutcome outcome, std::string why);
    // A write or flush that failed, as the medium says why.
    ReplaceOutcome failedWrite();

    // Why a file of `size` bytes can never be at `path`; nullopt when it may.
    std::optional<ReplaceOutcome> refused(const DrivePath& path, std::uint64_t size);
    // One change of the files and folders of `p` in the folder at `folder`,
    // under the image's write lock: the checks, the plan, then each step
    // flushed in this order. Without `write`, only the checks and the plan.
    ReplaceOutcome transact(const DrivePath& folder, Plan& p, bool write, const std::function<bool()>& stop);
    // The checks before any change: the volume as it was opened, its FATs
    // alike and sound; `fat` holds the pieces the check read.
    std::optional<ReplaceOutcome> prepare(Fat& fat);
    // Why a write cannot rely on `fat`: a piece unreadable, or a piece read
    // that another copy holds otherwise.
    std::optional<ReplaceOutcome> mirrored(Fat& fat);
    // Where each entry goes and which free clusters each new chain takes;
    // nothing written.
    std::optional<ReplaceOutcome> plan(Plan& p, const DrivePath& folder);
    // The new entries' slots in the folder `d`, and the clusters it grows by.
    std::optional<ReplaceOutcome> placeNewEntries(Plan& p, Directory& d);
    // The free clusters for every new chain and the folder's growth, and
    // each new entry as it will be.
    std::optional<ReplaceOutcome> takeClusters(Plan& p);
    // The new entries, `prepared` as deleted ones (those in the folder's
    // clusters of now) or committed (their first bytes), in runs of
    // neighbours; false when a write fails.
    bool writeNewEntries(const Plan& p, bool prepared);
    // One change of the entry at `path`: under the image's write lock, after
    // the checks of every write, `change` is given the FAT as the checks read it, the
    // entry's folder and its index there.
    using EntryChange = std::function<ReplaceOutcome(Fat& fat, Directory& folder, std::size_t index)>;
    ReplaceOutcome changeEntry(const DrivePath& path, const EntryChange& change);
    // The entries of `folder` from entry `from` on, as `bytes` holds them
    // (whole entries, the last one's first bytes only where it is cut
    // short), in one write where they lie together on the volume; false
    // when a write fails.
    bool writeEntries(const Directory& folder, std::size_t from, const std::string& bytes);

    // 0. FAT32: the FSInfo sector's free count and next-free hint set to
    // "unknown" (flushed with the data) before a change could make them
    // claim too much; false when that write fails.
    bool forgetFreeSpace();
    // 1. The content into the new chains' clusters, a new folder's cluster,
    // the new entries prepared as deleted ones.
    std::optional<ReplaceOutcome> writeData(Plan& p, const std::function<bool()>& stopped);
    // 2. The new chains, and a growing folder's link to its new clusters, into every FAT.
    std::optional<ReplaceOutcome> writeChain(Plan& p, const std::function<bool()>& stopped);
    // 3. The entries: the commit.
    std::optional<ReplaceOutcome> commit(const Plan& p);
    // 4. The old chains freed in every FAT; false when the freeing failed.
    bool freeOldChain(Plan& p);
    // 5. FAT32: the FSInfo sector's counts put right, from `fat` as it now is.
    void tellFreeSpace(Fat& fat);

    BlockDevice& dev_;
    const BootRecord boot_;
    // What lookups read, kept from one to the next while `kept_` holds; a
    // replacement reads what it relies on again, under the lock.
    std::unique_ptr<DirectoryCache> directories_;
    Fat lookupFat_;
    std::optional<ChangeStamp> kept_;
    std::string scratch_;  // the disk check's buffer, and the FATs' comparison's
    std::string failure_;
    std::uint64_t fsInfoAt_ = 0;  // FAT32's FSInfo sector, once known to be one
    static constexpr std::uint32_t kUnknownCount = 0xFFFFFFFF;
    std::uint32_t fsInfoFree_ = kUnknownCount;  // its free count before the change
};

}  // namespace vexa::image
