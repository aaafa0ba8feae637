// A FAT12, FAT16 or FAT32 volume of PC-98 DOS on a block device: its directories,
// 8.3 Shift-JIS names, files read a run of clusters at a time, and one file
// replaced or created so that a crash at any moment leaves the old file or
// the whole new one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/dos_names.h"
#include "machine/dos/drive.h"
#include "machine/dos/image/block_device.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

struct BootRecord {
    std::uint32_t sectorSize = 0, clusterSectors = 0, reserved = 0, fats = 0, rootEntries = 0;
    std::uint32_t totalSectors = 0, fatSectors = 0;
    // Derived, in bytes from the volume's start.
    std::uint64_t fatStart = 0, fatBytes = 0, rootStart = 0, dataStart = 0, clusterBytes = 0;
    std::uint32_t clusters = 0;  // data clusters, numbered from 2
    int fatBits = 0;             // 12, 16 or 32
    // FAT32: the root directory's first cluster, the FSInfo sector (0 when
    // none), and the one FAT in use when the FATs are not mirrored.
    std::uint32_t rootCluster = 0, fsInfoSector = 0, activeFat = 0;
    bool mirrored = true;
    bool operator==(const BootRecord&) const = default;
};

// The boot record at the start of `volume`; nullopt, with `error` saying
// what is wrong, when it is no FAT12, FAT16 or FAT32 boot record that adds up.
std::optional<BootRecord> readBootRecord(BlockDevice& volume, std::string& error);

// One 32-byte directory entry, read and written by its fields.
struct DirectoryEntry {
    // Where each field starts.
    enum Field : std::size_t {
        Name = 0,  // 8 + 3 bytes, blank-padded; 0x00 ends the directory, 0xE5 is deleted
        Attributes = 11,
        FirstClusterHigh = 20,  // FAT32 only
        Time = 22,
        Date = 24,
        FirstCluster = 26,
        Size = 28,
        Length = 32,
    };
    static constexpr std::uint8_t kReadOnly = 0x01, kLabel = 0x08, kDirectory = 0x10, kArchive = 0x20, kLongName = 0x0F;

    std::array<unsigned char, Length> raw{};

    bool endMarker() const { return raw[Name] == 0x00; }
    std::uint8_t attributes() const { return raw[Attributes]; }
    bool directory() const { return raw[Attributes] & kDirectory; }
    std::uint32_t firstCluster() const { return u16(&raw[FirstCluster]); }
    std::uint32_t size() const { return u32(&raw[Size]); }
    // Matched and changed: not free, deleted, a long-name piece, the volume
    // label or a subdirectory's dot entry.
    bool live() const;
    // The name as DOS compares it (ASCII letters in upper case, two-byte
    // characters as they are, 0x05 read as 0xE5).
    ShortName folded() const;
    // "NAME.EXT" as the directory holds it.
    Bytes displayName() const;
    // The fields a replacement's commit sets.
    void setContent(std::uint32_t firstCluster, std::uint32_t size, std::uint16_t time, std::uint16_t date);
};

class FatVolume {
public:
    // nullptr, with `error`, when the boot record does not add up.
    static std::unique_ptr<FatVolume> open(BlockDevice& volume, std::string& error);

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

    // The free clusters of the first FAT; nullopt when it cannot be read.
    std::optional<std::uint32_t> freeClusters();
    // The volume label (the root's label entry, else the boot record's),
    // trailing blanks removed; empty when there is none.
    Bytes label();

    // Makes the folder `path` (its parent there, its name not), dated
    // `time`/`date`, in the same crash-safe order as a new file: its cluster
    // with `.` and `..`, flushed; the chain, flushed; the entry, byte 0 last.
    ReplaceOutcome makeDirectory(const DrivePath& path, std::uint16_t time, std::uint16_t date);

    // What a disk check would find wrong with the volume as it is now, in
    // the user's words; empty when it is sound.
    std::string damage();
    // Why the last replacement that failed failed; empty when unknown.
    const std::string& failureReason() const { return failure_; }

    const BootRecord& bootRecord() const { return boot_; }

private:
    FatVolume(BlockDevice& volume, const BootRecord& boot) : dev_(volume), boot_(boot) { forget(); }

    // The FAT in use as far as it has been read: a piece is read when an
    // entry in it is first asked for, so that a lookup reads only the pieces
    // its chains pass through.
    struct Fat {
        // The part that holds the clusters' entries. Never cleared: a piece's
        // memory is touched only when it is read.
        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::vector<bool> unread;  // each piece's; empty once the whole is read
        bool failed = false;       // a piece could not be read
        char* data() { return bytes.get(); }
        const char* data() const { return bytes.get(); }
    };
    // A change to a FAT held whole: each 512-byte piece it touched, as the
    // piece was before, in order.
    using FatChange = std::map<std::size_t, std::array<char, 512>>;
    // A directory as far as it has been read: its chain first, then its
    // entries a run at a time, up to its end marker and the entry after it,
    // at most 65,536.
    struct Directory {
        std::vector<std::uint32_t> clusters;   // its chain, as far as 65,536 entries reach (the old root: none)
        std::vector<std::uint64_t> clusterAt;  // the volume byte of each cluster read (the old root: one)
        std::string bytes;                     // the entries read
        std::optional<std::size_t> end;        // the end marker's entry
        bool open = false;                     // its chain is known
        bool root = false;                     // the root of FAT12 and FAT16, before the data area
        bool whole = false;                    // read as far as it goes
        std::size_t count() const { return bytes.size() / DirectoryEntry::Length; }
        DirectoryEntry entry(std::size_t i) const;
        std::uint64_t entryAt(std::size_t i, std::uint64_t clusterBytes) const;
    };
    // What a replacement will write, known before it writes anything.
    struct Plan {
        Fat fat;                           // the first FAT as it was, read whole
        std::uint64_t entryAt = 0;         // the entry the commit writes
        DirectoryEntry entry;              // its bytes now (an end marker for a new file)
        bool replacing = false;            // an old file's entry, rather than a new one
        std::vector<std::uint32_t> fresh;  // the new chain
        std::uint32_t added = 0;           // the directory's new cluster when it grows
        std::uint32_t directoryLast = 0;   // the directory's last cluster, linked to `added`
        std::vector<std::uint32_t> oldChain;
        std::uint64_t size = 0;
        std::uint16_t time = 0, date = 0;
        bool directory = false;  // a new folder, not a file
        // The FAT's changes, made to `fat` in turn: the new chain, the
        // directory's link to its new cluster, the old chain freed.
        FatChange chained, linked, freed;
    };

    // The bytes of the FAT that hold the clusters' entries.
    std::size_t fatUsed() const;
    // `fat`'s buffer made that size, its bytes as they were when it was.
    void fitFat(Fat& fat) const;
    // Copy `copy` of the FAT read whole (0: the one in use).
    bool loadFat(int copy, Fat& fat);
    // Whether copy `copy` of the FAT holds the bytes of `fat`, read a piece
    // at a time.
    bool sameFat(int copy, const Fat& fat);
    // The entry of `cluster`, its piece read first if it has not been; a
    // piece that cannot be read reads as free, and marks `fat` failed.
    std::uint32_t entry(Fat& fat, std::uint32_t cluster);
    // The entry of `cluster` in a FAT held whole.
    std::uint32_t entryIn(const char* fat, std::uint32_t cluster) const;
    // The first free cluster from `cluster` on, in a FAT held whole; past
    // the last cluster when there is none.
    std::uint32_t nextFree(const char* fat, std::uint32_t cluster) const;
    std::uint32_t countFree(const char* fat) const;
    // Sets the entry of `cluster`, the pieces it touches kept in `change`
    // as they were before its first change.
    void setEntry(Fat& fat, FatChange& change, std::uint32_t cluster, std::uint32_t value) const;
    // FAT32's entries are 28 bits; their top four are kept as they are.
    std::uint32_t mask() const { return boot_.fatBits == 12 ? 0xFFF : boot_.fatBits == 16 ? 0xFFFF : 0x0FFFFFFF; }
    std::uint32_t endOfChain() const { return mask(); }
    std::uint32_t lastLink() const { return mask() - 7; }  // and above: the end
    std::uint32_t badCluster() const { return mask() - 8; }
    // An entry's first cluster, with its high half on FAT32.
    std::uint32_t firstOf(const DirectoryEntry& e) const {
        return e.firstCluster() | (boot_.fatBits == 32 ? u16(&e.raw[DirectoryEntry::FirstClusterHigh]) << 16 : 0);
    }
    // Whether the raw entry names a folder or a first cluster.
    bool holdsClusters(const unsigned char* raw) const {
        return (raw[DirectoryEntry::Attributes] & DirectoryEntry::kDirectory) || raw[DirectoryEntry::FirstCluster] ||
               raw[DirectoryEntry::FirstCluster + 1] ||
               (boot_.fatBits == 32 &&
                (raw[DirectoryEntry::FirstClusterHigh] || raw[DirectoryEntry::FirstClusterHigh + 1]));
    }
    // Where the chain of the directory at `first` starts (0: the root, a
    // chain of its own on FAT32).
    std::uint32_t chainStart(std::uint32_t first) const {
        return first == 0 && boot_.fatBits == 32 ? boot_.rootCluster : first;
    }
    // FAT32: the FSInfo sector's free count and next-free hint set to
    // "unknown" (flushed with the data) before a change could make them
    // claim too much, and put right after the last step.
    bool forgetFreeSpace();
    void tellFreeSpace(const Fat& fat);
    bool valid(std::uint32_t cluster) const { return cluster >= 2 && cluster < boot_.clusters + 2; }
    // The clusters of a chain, stopping at its end, a loop or a bad link, or
    // after `most`.
    std::vector<std::uint32_t> chain(Fat& fat, std::uint32_t first, std::size_t most = SIZE_MAX);
    // The end of the run of neighbouring clusters from `clusters[i]` that
    // fits in `bytes` (one cluster at least).
    std::size_t runEnd(const std::vector<std::uint32_t>& clusters, std::size_t i, std::uint64_t bytes) const;
    std::uint64_t clusterAt(std::uint32_t cluster) const {
        return boot_.dataStart + static_cast<std::uint64_t>(cluster - 2) * boot_.clusterBytes;
    }
    // The directory at `first` (0 = root), its chain known and as much of
    // it read as has been (nothing yet when new).
    Directory& directory(Fat& fat, std::uint32_t first);
    // Reads its next run; false at its end or on a read failure (`failed`).
    bool readMore(Directory& d, bool& failed);
    // Reads it to its end; false on a read failure.
    bool readWhole(Directory& d);
    // The live entry of that folded name before the end marker, read as far
    // as it takes; nullopt when there is none or on a read failure.
    std::optional<std::size_t> lookup(Directory& d, const ShortName& folded);
    // Each entry of the directory at `first` before its end marker that
    // may hold clusters (a folder, or an entry with a first cluster), in
    // order, to `each(index, entry)` until it returns false; false on a read
    // failure. Nothing of it is kept but in `buffer`.
    template <class Each>
    bool scan(Fat& fat, std::uint32_t first, std::string& buffer, Each each);
    // Entry `index` of the directory at `first`, read alone.
    DirectoryEntry entryOf(Fat& fat, std::uint32_t first, std::size_t index);
    Found walk(Fat& fat, const DrivePath& path, std::size_t count);
    std::string damage(Fat& fat);
    // At the start of each lookup: what was read is kept only while the
    // medium's stamp says that nothing changed since.
    void keepIfUnchanged();
    // Everything read forgotten (buffers kept, to be read into again).
    void forget();
    // Writes `change` as `fat` now holds it, to the first FAT wholly before
    // the second; false when a write fails.
    bool writeFatChange(const Fat& fat, const FatChange& change);
    // Puts `fat` back as it was before `change` and writes that.
    bool undoFatChange(Fat& fat, FatChange& change);
    ReplaceOutcome fail(ReplaceOutcome outcome, std::string why);

    // The checks before any change: the volume as it was opened, its FATs
    // alike and sound; `p.fat` loaded.
    std::optional<ReplaceOutcome> prepare(Plan& p);
    // The replacement's steps, each flushed, in this order.
    std::optional<ReplaceOutcome> plan(Plan& p, const DrivePath& path);
    std::optional<ReplaceOutcome> writeData(const Plan& p, DriveFile& source, const std::function<bool()>& stopped);
    std::optional<ReplaceOutcome> writeChain(Plan& p, const std::function<bool()>& stopped);
    std::optional<ReplaceOutcome> commit(const Plan& p);
    // False when the freeing failed.
    bool freeOldChain(Plan& p);

    BlockDevice& dev_;
    BootRecord boot_;
    // What lookups read, kept from one to the next while `kept_` holds; a
    // replacement reads what it relies on again, under the lock.
    std::map<std::uint32_t, Directory> directories_;
    Fat lookupFat_;
    std::optional<ChangeStamp> kept_;
    std::string scratch_;  // the disk check's buffer, and the FATs' comparison's
    std::string failure_;
    std::uint64_t fsInfoAt_ = 0;  // FAT32's FSInfo sector, once known to be one
};

}  // namespace vexa::image
