// A FAT volume's directories: the 32-byte entry read and written by its
// fields, and each directory read a run of clusters at a time, as far as a
// lookup needs, kept until forgotten.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/dos_names.h"
#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

class BlockDevice;
class Fat;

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
    // The first byte of its name as folded() gives it.
    unsigned char foldedFirst() const;
    // Whether it is the live entry of that folded name; most entries are
    // told from it by their first byte alone.
    bool named(const ShortName& folded) const;
    // "NAME.EXT" as the directory holds it.
    Bytes displayName() const;
    // The fields a replacement's commit sets.
    void setContent(std::uint32_t firstCluster, std::uint32_t size, std::uint16_t time, std::uint16_t date);
};

// An entry's first cluster, with its high half on FAT32.
inline std::uint32_t firstOf(const DirectoryEntry& e, const BootRecord& boot) {
    return e.firstCluster() | (boot.fatBits == 32 ? u16(&e.raw[DirectoryEntry::FirstClusterHigh]) << 16 : 0);
}

// Where the chain of the directory at `first` starts (0: the root, a chain
// of its own on FAT32).
inline std::uint32_t chainStart(std::uint32_t first, const BootRecord& boot) {
    return first == 0 && boot.fatBits == 32 ? boot.rootCluster : first;
}

// The first cluster of a new folder, empty: `.` names `self`, `..` `parent`
// (0 for the root), both dated `time`/`date`.
std::string newFolderCluster(const BootRecord& boot, std::uint32_t self, std::uint32_t parent, std::uint16_t time,
                             std::uint16_t date);

// DOS never holds more entries in one directory; a chain longer than that is
// damage, not a directory to read to its end.
inline constexpr std::size_t kMaxEntries = 65536;

// A directory as far as it has been read: its chain first, then its entries
// a run at a time, up to its end marker and the entry after it, at most
// kMaxEntries.
struct Directory {
    std::uint32_t first = 0;               // its first cluster (0: the root)
    std::vector<std::uint32_t> clusters;   // its chain, as far as kMaxEntries reach (the old root: none)
    std::vector<std::uint64_t> clusterAt;  // the volume byte of each cluster read (the old root: one)
    std::string bytes;                     // the entries read
    std::optional<std::size_t> end;        // the end marker's entry
    bool open = false;                     // its chain is known
    bool root = false;                     // the root of FAT12 and FAT16, before the data area
    bool whole = false;                    // read as far as a lookup needs: its end marker and one entry more
    bool all = false;                      // read as far as its chain goes
    // Past the entries held, from entry initialsFrom: each entry's first
    // byte as a name folds it, as far as a pass went (to the end marker, or
    // the chain's end, with initialsEnd).
    std::string initials;
    std::size_t initialsFrom = 0;
    bool initialsEnd = false;
    std::size_t count() const { return bytes.size() / DirectoryEntry::Length; }
    DirectoryEntry entry(std::size_t i) const;
    std::uint64_t entryAt(std::size_t i, std::uint64_t clusterBytes) const;
};

// The long-name entries of entry `i` of `d`: those right before it whose
// checksum is its short name's, back to the one marked as the name's last
// part; none when it has no long name.
std::vector<std::size_t> longNameParts(const Directory& d, std::size_t i);

// The directories of a volume as far as they have been read, by first cluster.
class DirectoryCache {
public:
    DirectoryCache(BlockDevice& volume, const BootRecord& boot) : dev_(volume), boot_(boot) {}

    // The directory at `first` (0 = root), its chain known through `fat` and
    // as much of it read as has been (nothing yet when new).
    Directory& directory(Fat& fat, std::uint32_t first);
    // Reads its next run; false at its end or on a read failure (`failed`).
    // With `past`, on past its end marker to the end of its chain.
    bool readMore(Directory& d, bool& failed, bool past = false);
    // Reads it to its end; false on a read failure.
    bool readWhole(Directory& d);
    // Reads it on until it holds `count` entries or its chain ends, past
    // its end marker; false on a read failure.
    bool readOn(Directory& d, std::size_t count);
    // The live entry of that folded name before the end marker, read as far
    // as it takes; nullopt when there is none or on a read failure.
    std::optional<std::size_t> lookup(Directory& d, const ShortName& folded);
    // An entry, and the volume byte where it lies.
    struct Located {
        DirectoryEntry entry;
        std::uint64_t at = 0;
    };
    // As lookup, but past the first entries of a big directory it reads on a
    // run at a time through one buffer without keeping what it read: a name
    // deep in a huge folder costs a pass through it, not its bytes held.
    std::optional<Located> locate(Directory& d, const ShortName& folded);
    // What a pass through the directory at `first` found of that name (its
    // entry at index `index`, or with none nothing there), for locate to tell
    // without another pass while the cache is kept.
    void remember(Fat& fat, std::uint32_t first, const ShortName& folded, std::optional<std::size_t> index,
                  const DirectoryEntry& entry = {});

    // Gets each entry that may hold clusters, with its index; false to stop.
    using Each = std::function<bool(std::size_t index, const DirectoryEntry& entry)>;
    // Each entry of the directory at `first` before its end marker that may
    // hold clusters (a folder, or an entry with a first cluster or a size),
    // or with `every` each entry, in order, to `each` until it returns
    // false; false on a read failure. Nothing of it is kept but in `buffer`.
    bool scan(Fat& fat, std::uint32_t first, std::string& buffer, const Each& each, bool every = false);
    // Entry `index` of the directory at `first`, read alone.
    DirectoryEntry entryOf(Fat& fat, std::uint32_t first, std::size_t index);

    // The bytes of entries held.
    std::size_t held() const;
    // Everything read forgotten (buffers kept, to be read into again).
    void forget();
    // Everything dropped, buffers too.
    void clear() {
        directories_.clear();
        known_.clear();
    }

private:
    // The live entry of that folded name among the entries read, reading on
    // while fewer than `most` bytes are held; `i` is left where the search
    // stopped (the end marker, or the first entry not held).
    std::optional<std::size_t> searchHeld(Directory& d, const ShortName& folded, std::size_t most, std::size_t& i,
                                          bool& failed);

    BlockDevice& dev_;
    const BootRecord& boot_;
    std::map<std::uint32_t, Directory> directories_;
    std::string passing_;  // what locate reads on through
    std::map<std::pair<std::uint32_t, ShortName>, std::optional<Located>> known_;  // what passes found
};

}  // namespace vexa::image
