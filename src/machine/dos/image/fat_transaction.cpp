#include "machine/dos/image/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "machine/dos/memory_file.h"
#include "machine/dos/image/fat_check.h"
#include "machine/dos/image/fat_directory.h"
#include "machine/dos/image/little_endian.h"

// The volume's one write transaction, the same for a file, a folder and the
// files of one folder at once: the checks, the plan, then each step flushed
// in its order, once for all the files.
namespace vexa::image {

namespace {

using Entry = DirectoryEntry;

// The data of a replacement goes out this many bytes at a time at most.
constexpr std::size_t kRunBytes = 256 * 1024;

constexpr unsigned char kDeleted = 0xE5;

const char* const kStopped = "the copy was abandoned (the run is ending)";

}  // namespace

struct FatVolume::Plan {
    // One file or folder of the change.
    struct Item {
        Bytes name;
        DriveFile* source = nullptr;  // none for a folder, whose cluster is made
        std::uint64_t size = 0;
        std::uint16_t time = 0, date = 0;
        bool directory = false;              // a new folder, not a file
        Entry entry{};                       // as it is (an old file's) or will be (a new one's)
        std::uint64_t entryAt = 0;           // the entry the commit writes
        bool replacing = false;              // an old file's entry, rather than a new one
        std::size_t slot = 0;                // a new entry's index in the folder
        std::vector<std::uint32_t> fresh{};  // the new chain
        std::vector<std::uint32_t> oldChain{};
    };
    Plan(BlockDevice& volume, const BootRecord& boot) : fat(volume, boot) {}
    Fat fat;  // the first FAT as it was, read whole
    std::vector<Item> items;
    Directory* folder = nullptr;          // the folder that holds them, read
    std::uint32_t folderFirst = 0;        // its first cluster (0: the root)
    std::vector<std::uint32_t> added;     // its new clusters when it grows
    std::uint32_t directoryLast = 0;      // its last cluster, linked to the first of `added`
    std::size_t firstSlot = 0, news = 0;  // the new entries take slots firstSlot... in order
    // The FAT's changes, made to `fat` in turn: the new chains, the
    // folder's link to its new clusters, the old chains freed.
    FatChange chained, linked, freed;
};

ReplaceOutcome FatVolume::transact(const DrivePath& folder, Plan& p, bool write, const std::function<bool()>& stop) {
    using R = ReplaceOutcome;
    const std::function<bool()> stopped = [&] { return stop && stop(); };
    const WriteLock lock(dev_);
    if (!lock) return failedWrite();
    if (auto r = prepare(p.fat)) return *r;
    if (auto r = plan(p, folder)) return *r;
    // The pieces the search for free clusters read, alike too.
    if (auto r = mirrored(p.fat)) return *r;
    if (!write) return R::Copied;
    if (!forgetFreeSpace()) return failedWrite();
    if (auto r = writeData(p, stopped)) return *r;
    if (auto r = writeChain(p, stopped)) return *r;
    if (auto r = commit(p)) return *r;
    if (freeOldChain(p)) tellFreeSpace(p.fat);
    return R::Copied;
}

std::optional<ReplaceOutcome> FatVolume::prepare(Fat& fat) {
    using R = ReplaceOutcome;
    // A damaged volume is never made worse, and unmirrored FATs are only
    // read (one FAT in use and the others left behind: writing it alone
    // would part them for good).
    if (!boot_.mirrored) return fail(R::CreationError, "the FAT32 volume's FATs are not kept alike (its flags say so)");
    // What lookups kept is not relied on: under the lock, all is read again,
    // and of the FAT only the pieces the check's chains pass through.
    forget();
    fat.forget();
    const std::string why = checkVolume(boot_, fat, *directories_, scratch_);
    if (auto r = mirrored(fat)) return r;
    if (!why.empty()) return fail(R::CreationError, "the volume is damaged: " + why);
    return std::nullopt;
}

std::optional<ReplaceOutcome> FatVolume::mirrored(Fat& fat) {
    using R = ReplaceOutcome;
    if (fat.failed()) return fail(R::CreationError, "the volume's FAT cannot be read");
    // Every piece of the FAT that a write relies on or changes is alike in
    // each copy; the rest it never touches.
    for (std::uint32_t copy = 1; copy < boot_.fats; ++copy) {
        if (!fat.sameAs(static_cast<int>(copy), scratch_))
            return fail(R::CreationError, "the volume is damaged: its two FATs differ");
    }
    return std::nullopt;
}

std::optional<ReplaceOutcome> FatVolume::plan(Plan& p, const DrivePath& folder) {
    using R = ReplaceOutcome;
    const Found parent = walk(p.fat, folder, folder.size());
    if (parent.kind != EntryKind::Directory) return fail(R::CreationError, "the folder does not exist");
    p.folderFirst = parent.firstCluster;
    Directory& d = directories_->directory(p.fat, parent.firstCluster);
    p.folder = &d;
    if (!directories_->readWhole(d)) return fail(R::CreationError, "the folder cannot be read");
    std::set<ShortName> names;
    for (Plan::Item& item : p.items) {
        const auto want = shortName(item.name);
        if (!want) return fail(R::CreationError, "the name is no DOS name (8.3)");
        std::memcpy(item.entry.raw.data(), want->data(), want->size());
        if (!names.insert(item.entry.folded()).second) return fail(R::CreationError, "two of the files have one name");
        const auto old = directories_->lookup(d, item.entry.folded());
        if (!old) {
            item.slot = p.news++;
            continue;
        }
        item.replacing = true;
        item.entry = d.entry(*old);
        item.entryAt = d.entryAt(*old, boot_.clusterBytes);
        if (item.directory) return fail(R::CreationError, "something has that name already");
        if (item.entry.directory()) return fail(R::CreationError, "a folder has that name");
        if (item.entry.attributes() & Entry::kReadOnly)
            return fail(R::CreationError, "the file has the read-only attribute");
        item.oldChain = p.fat.chain(firstOf(item.entry, boot_));
    }
    if (auto r = placeNewEntries(p, d)) return r;
    return takeClusters(p);
}

std::optional<ReplaceOutcome> FatVolume::placeNewEntries(Plan& p, Directory& d) {
    using R = ReplaceOutcome;
    if (p.news == 0) return std::nullopt;
    // New entries go into the end marker's place and the entries after it;
    // DOS takes all after the marker as free, so those and the one after
    // them must be free too. A folder without an end marker is full.
    p.firstSlot = d.end ? *d.end : d.count();
    const std::size_t need = p.firstSlot + p.news;
    if (need > kMaxEntries)
        return fail(R::CreationError, "the folder would hold more than 65,536 entries, as DOS allows");
    if (!directories_->readOn(d, need + 1)) return fail(R::CreationError, "the folder cannot be read");
    for (std::size_t i = p.firstSlot + 1; i <= need && i < d.count(); ++i)
        if (!d.entry(i).endMarker())
            return fail(R::CreationError, "the folder's entries after its end marker are not free");
    if (need <= d.count()) return std::nullopt;
    if (d.root) return fail(R::CreationError, "the root folder is full");
    // A full subdirectory (or FAT32's root) grows by zeroed clusters, which
    // until the commit only add free entries.
    const std::uint64_t perCluster = boot_.clusterBytes / Entry::Length;
    p.added.resize(static_cast<std::size_t>((need - d.count() + perCluster - 1) / perCluster));
    p.directoryLast = d.clusters.back();
    return std::nullopt;
}

std::optional<ReplaceOutcome> FatVolume::takeClusters(Plan& p) {
    using R = ReplaceOutcome;
    const std::uint64_t cluster = boot_.clusterBytes;
    std::uint64_t need = p.added.size();
    for (const Plan::Item& item : p.items) need += (item.size + cluster - 1) / cluster;
    // Free clusters that the image holds (a floppy image may lack sectors);
    // on FAT12 those whose entry lies within one host sector first, so that
    // no entry of a new chain is half written.
    std::vector<std::uint32_t> fresh;
    for (int pass = 0; pass < (boot_.fatBits == 12 ? 2 : 1); ++pass)
        for (std::uint32_t c = p.fat.nextFree(2); c < boot_.clusters + 2 && fresh.size() < need;
             c = p.fat.nextFree(c + 1)) {
            const bool straddles = boot_.fatBits == 12 && (boot_.fatStart + c + c / 2) % 512 == 511;
            if (straddles == (pass == 1) && dev_.holds(boot_.clusterAt(c), cluster)) fresh.push_back(c);
        }
    if (fresh.size() < need)
        return fail(R::DiskFull, "the disk is full (the new file" +
                                     std::string(p.items.size() > 1 ? "s need " : " needs ") +
                                     std::to_string(need * cluster) + " bytes, " +
                                     std::to_string(std::uint64_t{p.fat.countFree()} * cluster) + " are free)");
    std::sort(fresh.begin(), fresh.end());
    // The folder's new clusters last; each file's chain in turn before them.
    std::copy(fresh.end() - static_cast<std::ptrdiff_t>(p.added.size()), fresh.end(), p.added.begin());
    auto next = fresh.begin();
    for (Plan::Item& item : p.items) {
        const auto n = static_cast<std::ptrdiff_t>((item.size + cluster - 1) / cluster);
        item.fresh.assign(next, next + n);
        next += n;
        if (item.replacing) continue;
        // The new entry as it will be, its slot's place on the volume.
        const std::uint32_t first = item.fresh.empty() ? 0 : item.fresh.front();
        std::fill(item.entry.raw.begin() + Entry::Attributes, item.entry.raw.end(), 0);
        item.entry.raw[Entry::Attributes] = item.directory ? Entry::kDirectory : Entry::kArchive;
        item.entry.setContent(first, item.directory ? 0 : static_cast<std::uint32_t>(item.size), item.time, item.date);
        if (boot_.fatBits == 32) put16(&item.entry.raw[Entry::FirstClusterHigh], first >> 16);
        const std::size_t slot = p.firstSlot + item.slot;
        const Directory& d = *p.folder;
        const std::uint64_t past = (slot - std::min(slot, d.count())) * std::uint64_t{Entry::Length};
        item.entryAt =
            slot < d.count() ? d.entryAt(slot, cluster) : boot_.clusterAt(p.added[past / cluster]) + past % cluster;
    }
    return std::nullopt;
}

// 0. On FAT32, before anything else changes: the FSInfo sector's free count
// and next-free hint become "unknown" (DOS and Windows count again), flushed
// with the data, so that neither claims more free space than is true while
// the FATs change. Nothing is written when the sector is no FSInfo sector.
bool FatVolume::forgetFreeSpace() {
    fsInfoAt_ = 0;
    if (boot_.fatBits != 32 || boot_.fsInfoSector == 0) return true;
    const std::uint64_t at = std::uint64_t{boot_.fsInfoSector} * boot_.sectorSize;
    unsigned char info[512];
    if (!dev_.read(at, info, sizeof info)) return true;
    if (!isFsInfo(info)) return true;
    fsInfoAt_ = at;
    // A count past the volume's clusters is no count: it is left unknown.
    fsInfoFree_ = u32(info + FsInfoField::FreeCount);
    if (fsInfoFree_ > boot_.clusters) fsInfoFree_ = kUnknownCount;
    // The free count and the hint after it, both unknown.
    static const unsigned char kUnknown[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(info + FsInfoField::FreeCount, kUnknown, sizeof kUnknown) == 0) return true;
    return dev_.write(at + FsInfoField::FreeCount, kUnknown, sizeof kUnknown);
}

namespace {

// Clusters written in turn through one buffer, neighbours in one write.
class ClusterWriter {
public:
    ClusterWriter(BlockDevice& dev, const BootRecord& boot, std::size_t most)
        : dev_(dev), boot_(boot), buffer_(std::max<std::uint64_t>(boot.clusterBytes, most), '\0') {}
    // Room for the bytes of the `n` neighbouring clusters from `c` (as many
    // as the buffer holds at most); what is held written out first when `c`
    // does not follow it or they do not fit. nullptr when that write fails.
    char* next(std::uint32_t c, std::size_t n = 1) {
        const std::uint64_t cluster = boot_.clusterBytes;
        wrote_ = false;
        if (count_ > 0 && (c != first_ + count_ || (count_ + n) * cluster > buffer_.size()) && !writeOut())
            return nullptr;
        if (count_ == 0) first_ = c;
        char* at = buffer_.data() + cluster * count_;
        count_ += n;
        return at;
    }
    // Whether the last `next` wrote out what was held.
    bool wroteOut() const { return wrote_; }
    bool finish() { return count_ == 0 || writeOut(); }

private:
    bool writeOut() {
        const std::size_t n = static_cast<std::size_t>(count_ * boot_.clusterBytes);
        count_ = 0;
        wrote_ = true;
        return dev_.write(boot_.clusterAt(first_), buffer_.data(), n);
    }
    BlockDevice& dev_;
    const BootRecord& boot_;
    std::string buffer_;
    std::uint32_t first_ = 0;
    std::uint64_t count_ = 0;
    bool wrote_ = false;
};

// `n` bytes of `source` into `at`: false, with `why`, when it gives fewer.
bool readInto(DriveFile& source, char* at, std::size_t n, std::string& why) {
    for (std::size_t got = 0; got < n;) {
        const std::ptrdiff_t k = source.read(at + got, n - got);
        if (k <= 0)
            return why = k < 0 ? "the source cannot be read" : "the source grew shorter while it was copied", false;
        got += static_cast<std::size_t>(k);
    }
    return true;
}

}  // namespace

bool FatVolume::writeNewEntries(const Plan& p, bool prepared) {
    // Runs of neighbouring entries, each in one write: prepared, whole and
    // deleted; committed, up to the last one's first byte.
    std::string bytes;
    std::uint64_t start = 0;
    auto writeRun = [&] {
        if (bytes.empty()) return true;
        if (!prepared) bytes.resize(bytes.size() - Entry::Length + 1);
        const bool done = dev_.write(start, bytes.data(), bytes.size());
        bytes.clear();
        return done;
    };
    for (const Plan::Item& item : p.items) {
        // Prepared ones in new clusters are written with their cluster.
        if (item.replacing || (prepared && p.firstSlot + item.slot >= p.folder->count())) continue;
        if (!bytes.empty() && item.entryAt != start + bytes.size() && !writeRun()) return false;
        if (bytes.empty()) start = item.entryAt;
        bytes.append(reinterpret_cast<const char*>(item.entry.raw.data()), Entry::Length);
        if (prepared) bytes[bytes.size() - Entry::Length] = static_cast<char>(kDeleted);
    }
    return writeRun();
}

// 1. The data, into clusters nothing refers to yet, a run at a time; a new
// folder's cluster with `.` and `..`; the new entries as deleted ones, in
// the folder's free slots or its new clusters, zeroed around them.
std::optional<ReplaceOutcome> FatVolume::writeData(Plan& p, const std::function<bool()>& stopped) {
    using R = ReplaceOutcome;
    const std::uint64_t cluster = boot_.clusterBytes;
    ClusterWriter out(dev_, boot_, kRunBytes);
    std::string why;
    bool wrote = p.news > 0;
    for (const Plan::Item& item : p.items) {
        std::optional<MemoryFile> made;
        if (item.directory)
            made.emplace(newFolderCluster(boot_, item.fresh.front(), p.folderFirst, item.time, item.date));
        DriveFile& source = made ? static_cast<DriveFile&>(*made) : *item.source;
        std::uint64_t left = item.size;
        // A run of neighbouring clusters read from the source at once.
        for (std::size_t i = 0, j; i < item.fresh.size(); i = j) {
            j = runEnd(item.fresh, i, kRunBytes, cluster);
            char* at = out.next(item.fresh[i], j - i);
            if (!at) return failedWrite();
            if (out.wroteOut() && stopped()) return fail(R::CreationError, kStopped);
            const std::size_t room = static_cast<std::size_t>((j - i) * cluster);
            const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(room, left));
            if (!readInto(source, at, part, why)) return fail(R::SourceUnreadable, why);
            std::memset(at + part, 0, room - part);
            left -= part;
            wrote = true;
        }
        char more;
        const std::ptrdiff_t extra = made ? 0 : source.read(&more, 1);
        if (extra != 0)
            return fail(R::SourceUnreadable,
                        extra < 0 ? "the source cannot be read" : "the source grew while it was copied");
    }
    for (std::size_t k = 0; k < p.added.size(); ++k) {
        char* at = out.next(p.added[k]);
        if (!at) return failedWrite();
        std::memset(at, 0, cluster);
        for (const Plan::Item& item : p.items) {
            if (item.replacing || item.entryAt < boot_.clusterAt(p.added[k]) ||
                item.entryAt >= boot_.clusterAt(p.added[k]) + cluster)
                continue;
            char* entry = at + (item.entryAt - boot_.clusterAt(p.added[k]));
            std::memcpy(entry, item.entry.raw.data(), Entry::Length);
            entry[0] = static_cast<char>(kDeleted);
        }
    }
    if (!out.finish() || !writeNewEntries(p, true)) return failedWrite();
    if ((wrote || !p.added.empty()) && !dev_.flush()) return failedWrite();
    if (stopped()) return fail(R::CreationError, kStopped);
    return std::nullopt;
}

// 2. The new chains into the first FAT and then the second, lost chains
// until the commit. A folder's new clusters end a chain on the disk before
// the folder's own chain is linked to them.
std::optional<ReplaceOutcome> FatVolume::writeChain(Plan& p, const std::function<bool()>& stopped) {
    using R = ReplaceOutcome;
    auto chain = [&](const std::vector<std::uint32_t>& c) {
        for (std::size_t i = 0; i < c.size(); ++i)
            p.fat.setEntry(p.chained, c[i], i + 1 < c.size() ? c[i + 1] : p.fat.endOfChain());
    };
    for (const Plan::Item& item : p.items) chain(item.fresh);
    chain(p.added);
    if (!p.chained.empty() && (!p.fat.writeChange(p.chained) || !dev_.flush())) return failedWrite();
    if (!p.added.empty()) {
        p.fat.setEntry(p.linked, p.directoryLast, p.added.front());
        if (!p.fat.writeChange(p.linked) || !dev_.flush()) return failedWrite();
    }
    if (stopped()) {
        // Taken out again in the reverse order: the link first.
        if (!p.linked.empty() && p.fat.undoChange(p.linked)) dev_.flush();
        if (!p.chained.empty() && p.fat.undoChange(p.chained)) dev_.flush();
        return fail(R::CreationError, kStopped);
    }
    return std::nullopt;
}

// 3. The commit: an old file's entry in one write inside it; a new one's
// first byte, which makes the deleted entry a file. Neighbouring new
// entries in one write.
std::optional<ReplaceOutcome> FatVolume::commit(const Plan& p) {
    const bool fat32 = boot_.fatBits == 32;
    for (const Plan::Item& item : p.items) {
        if (!item.replacing) continue;
        const std::uint32_t first = item.fresh.empty() ? 0 : item.fresh.front();
        Entry e = item.entry;
        e.setContent(first, static_cast<std::uint32_t>(item.size), item.time, item.date);
        if (fat32) put16(&e.raw[Entry::FirstClusterHigh], first >> 16);
        // The archive bit rides in the same write when it has to be set; on
        // FAT32 the first cluster's high half does too.
        const std::size_t from =
            e.attributes() & Entry::kArchive ? (fat32 ? Entry::FirstClusterHigh : Entry::Time) : Entry::Attributes;
        e.raw[Entry::Attributes] |= Entry::kArchive;
        if (!dev_.write(item.entryAt + from, &e.raw[from], Entry::Length - from)) return failedWrite();
    }
    if (!writeNewEntries(p, false) || !dev_.flush()) return failedWrite();
    return std::nullopt;
}

// 4. The old chains freed in both FATs; a crash before this leaves only
// lost clusters. A new chain never takes a cluster of an old one.
bool FatVolume::freeOldChain(Plan& p) {
    for (const Plan::Item& item : p.items)
        for (std::uint32_t c : item.oldChain) p.fat.setEntry(p.freed, c, 0);
    return p.freed.empty() || (p.fat.writeChange(p.freed) && dev_.flush());
}

// 5. Once every FAT change is on the disk: the free count as it was, with
// the clusters freed and taken, and the first free cluster as the hint. An
// unknown count is counted on a small volume; on a big one it stays unknown
// (DOS and Windows count again), so that its FAT is never read whole for
// it. Not flushed: whichever of "unknown" and these a crash leaves, neither
// claims too much.
void FatVolume::tellFreeSpace(Fat& fat) {
    constexpr std::uint64_t kCountedFat = 1 << 20;
    if (fsInfoAt_ == 0 || (fsInfoFree_ == kUnknownCount && boot_.fatBytes > kCountedFat)) return;
    const std::int64_t free =
        fsInfoFree_ == kUnknownCount ? std::int64_t{fat.countFree()} : std::int64_t{fsInfoFree_} + fat.freedSoFar();
    if (free < 0 || free > std::int64_t{boot_.clusters}) return;
    const std::uint32_t first = fat.nextFree(2);
    if (fat.failed()) return;
    // The free count and the hint after it, in one write.
    unsigned char counts[8];
    put32(counts, static_cast<std::uint32_t>(free));
    put32(counts + (FsInfoField::NextFree - FsInfoField::FreeCount), first < boot_.clusters + 2 ? first : 0xFFFFFFFF);
    dev_.write(fsInfoAt_ + FsInfoField::FreeCount, counts, sizeof counts);
}

ReplaceOutcome FatVolume::makeDirectory(const DrivePath& path, std::uint16_t time, std::uint16_t date) {
    failure_.clear();
    if (path.empty()) return fail(ReplaceOutcome::CreationError, "the root folder is there already");
    Plan p(dev_, boot_);
    p.items.push_back({.name = path.back(), .size = boot_.clusterBytes, .time = time, .date = date, .directory = true});
    return transact(DrivePath(path.begin(), path.end() - 1), p, true, {});
}

std::optional<ReplaceOutcome> FatVolume::refused(const DrivePath& path, std::uint64_t size) {
    using R = ReplaceOutcome;
    failure_.clear();
    if (path.empty()) return fail(R::CreationError, "the root folder is no file");
    if (size > 0xFFFFFFFFu) return fail(R::DiskFull, "a file on a FAT volume holds less than 4 GiB");
    return std::nullopt;
}

ReplaceOutcome FatVolume::replaceAll(const DrivePath& folder, const std::vector<NewFile>& files,
                                     const std::function<bool()>& stop) {
    failure_.clear();
    Plan p(dev_, boot_);
    for (const NewFile& f : files) {
        if (f.size > 0xFFFFFFFFu) return fail(ReplaceOutcome::DiskFull, "a file on a FAT volume holds less than 4 GiB");
        // A new folder is one cluster, made as makeDirectory makes it.
        p.items.push_back({.name = f.name,
                           .source = f.source,
                           .size = f.directory ? boot_.clusterBytes : f.size,
                           .time = f.time,
                           .date = f.date,
                           .directory = f.directory});
    }
    return transact(folder, p, true, stop);
}

ReplaceOutcome FatVolume::replace(const DrivePath& path, DriveFile& source, std::uint64_t size, std::uint16_t time,
                                  std::uint16_t date, const std::function<bool()>& stop) {
    if (auto r = refused(path, size)) return *r;
    return replaceAll(DrivePath(path.begin(), path.end() - 1), {{path.back(), &source, size, time, date}}, stop);
}

ReplaceOutcome FatVolume::wouldReplace(const DrivePath& path, std::uint64_t size) {
    if (auto r = refused(path, size)) return *r;
    Plan p(dev_, boot_);
    p.items.push_back({.name = path.back(), .size = size});
    return transact(DrivePath(path.begin(), path.end() - 1), p, false, {});
}

ReplaceOutcome FatVolume::replace(const DrivePath& path, const std::string& content, std::uint16_t time,
                                  std::uint16_t date, const std::function<bool()>& stop) {
    MemoryFile source(content);
    return replace(path, source, content.size(), time, date, stop);
}

}  // namespace vexa::image
