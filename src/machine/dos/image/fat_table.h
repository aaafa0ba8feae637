// A FAT volume's file allocation table: entries of 12, 16 or 32 bits, the
// chains they make, the search for free clusters, and changes written to
// every copy and undone again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/image/boot_record.h"

namespace vexa::image {

class BlockDevice;

// A set of clusters as bits, its memory touched only where bits are set
// (fresh zeroed pages): a chain or a check on a big volume costs the pages
// its clusters fall in, not the volume's.
class ClusterSet {
public:
    explicit ClusterSet(std::size_t clusters = 0);
    bool has(std::uint32_t c) const { return words_[c >> 6] >> (c & 63) & 1; }
    void add(std::uint32_t c) { words_[c >> 6] |= std::uint64_t{1} << (c & 63); }

private:
    struct Free {
        void operator()(std::uint64_t* p) const;
    };
    std::unique_ptr<std::uint64_t[], Free> words_;
};

// A change to a FAT held whole: each 512-byte piece it touched, as the piece
// was before, in order.
using FatChange = std::map<std::size_t, std::array<char, 512>>;

// The FAT in use as far as it has been read: a piece is read when an entry in
// it is first asked for, so that a lookup, a check or a write reads only the
// pieces its chains and its search for free clusters pass through, and holds
// no more than those; or, once loaded, the whole of one copy.
class Fat {
public:
    // Nothing read yet. The buffer is never cleared: a piece's memory is
    // touched only when it is read.
    Fat(BlockDevice& volume, const BootRecord& boot);
    Fat(const Fat&) = delete;
    Fat& operator=(const Fat&) = delete;

    // Every piece unread again, the buffer kept to be read into.
    void forget();
    // Copy `copy` read whole (0: the one in use); false on a read failure.
    bool load(int copy);
    // Whether copy `copy` holds these bytes where they have been read, read a
    // piece at a time into `buffer`.
    bool sameAs(int copy, std::string& buffer) const { return !firstDifference(copy, buffer); }
    // The first cluster whose entry copy `copy` holds otherwise, among the
    // pieces read (where it cannot be read, the first of that piece);
    // nullopt when it is alike.
    std::optional<std::uint32_t> firstDifference(int copy, std::string& buffer) const;
    // Whether it is held whole (loaded), rather than a piece at a time.
    bool whole() const { return unread_.empty(); }
    // A piece could not be read.
    bool failed() const { return failed_; }

    // The entry of `cluster`, its piece read first if it has not been; a
    // piece that cannot be read reads as free, and marks the FAT failed.
    std::uint32_t entry(std::uint32_t cluster);
    // The entry of `cluster` in a FAT held whole.
    std::uint32_t entryIn(std::uint32_t cluster) const;
    // The first free cluster from `cluster` on, its pieces read as the search
    // reaches them; past the last cluster when there is none.
    std::uint32_t nextFree(std::uint32_t cluster);
    // Every piece read for it.
    std::uint32_t countFree();
    // Clusters made free less those taken by the changes set so far.
    std::int64_t freedSoFar() const { return freed_; }
    // The clusters of a chain, stopping at its end, a loop or a bad link, or
    // after `most`.
    std::vector<std::uint32_t> chain(std::uint32_t first, std::size_t most = SIZE_MAX);

    // Sets the entry of `cluster` (read first if it has not been), the pieces
    // it touches kept in `change` as they were before its first change.
    void setEntry(FatChange& change, std::uint32_t cluster, std::uint32_t value);
    // Writes `change` as the FAT now holds it, to the first copy wholly
    // before the second; false when a write fails.
    bool writeChange(const FatChange& change);
    // Puts the FAT back as it was before `change` and writes that.
    bool undoChange(FatChange& change);

    // FAT32's entries are 28 bits; their top four are kept as they are.
    std::uint32_t mask() const { return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF; }
    std::uint32_t endOfChain() const { return mask(); }
    std::uint32_t lastLink() const { return mask() - 7; }  // and above: the end
    std::uint32_t badCluster() const { return mask() - 8; }

private:
    // The pieces that hold the entries of clusters [from, to) read, where
    // they have not been.
    void readPieces(std::uint32_t from, std::uint32_t to);
    // The first free cluster in [c, to), of the pieces read; `to` when none.
    std::uint32_t firstFreeIn(std::uint32_t c, std::uint32_t to) const;
    // The volume byte where copy `copy` starts.
    std::uint64_t copyAt(std::uint64_t copy) const;

    BlockDevice& dev_;
    const BootRecord& boot_;
    const int bits_;
    // The part that holds the clusters' entries; the rest is never read.
    std::size_t size_;
    std::unique_ptr<char[]> bytes_;
    std::vector<bool> unread_;  // each piece's; empty once the whole is read
    bool failed_ = false;
    std::int64_t freed_ = 0;
};

// The end of the run of neighbouring clusters from `clusters[i]` that fits
// in `bytes` (one cluster at least), of `clusterBytes` each.
std::size_t runEnd(const std::vector<std::uint32_t>& clusters, std::size_t i, std::uint64_t bytes,
                   std::uint64_t clusterBytes);

}  // namespace vexa::image
