#include "machine/dos/image/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "machine/dos/memory_file.h"
#include "machine/dos/image/fat_check.h"
#include "machine/dos/image/fat_directory.h"
#include "machine/dos/image/little_endian.h"

// The volume's one write transaction, the same for a file and a folder: the
// checks, the plan, then each step flushed in its order.
namespace vexa::image {

namespace {

using Entry = DirectoryEntry;

// The data of a replacement goes out this many bytes at a time at most.
constexpr std::size_t kRunBytes = 256 * 1024;

// What the medium said of a write or flush that failed.
std::string writeFailure(BlockDevice& dev) {
    const std::string why = dev.failureReason();
    return why.empty() ? "the image cannot be written" : why;
}

const char* const kStopped = "the copy was abandoned (the run is ending)";

}  // namespace

struct FatVolume::Plan {
    Plan(BlockDevice& volume, const BootRecord& boot, std::uint64_t size, std::uint16_t time, std::uint16_t date)
        : fat(volume, boot), size(size), time(time), date(date) {}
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


ReplaceOutcome FatVolume::transact(const DrivePath& path, Plan& p, const Source& source,
                                   const std::function<bool()>& stop) {
    using R = ReplaceOutcome;
    const std::function<bool()> stopped = [&] { return stop && stop(); };
    const WriteLock lock(dev_);
    if (!lock) return fail(R::CreationError, writeFailure(dev_));
    if (auto r = prepare(p.fat)) return *r;
    if (auto r = plan(p, path)) return *r;
    if (!source) return R::Copied;
    DriveFile* content = source();
    if (!content) return R::CreationError;
    if (!forgetFreeSpace()) return fail(R::CreationError, writeFailure(dev_));
    if (auto r = writeData(p, *content, stopped)) return *r;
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
    // What lookups kept is not relied on: under the lock, all is read again.
    forget();
    if (!fat.load(0)) return fail(R::CreationError, "the volume's FAT cannot be read");
    for (std::uint32_t copy = 1; copy < boot_.fats; ++copy) {
        if (!fat.sameAs(static_cast<int>(copy), scratch_))
            return fail(R::CreationError, "the volume is damaged: its two FATs differ");
    }
    if (const std::string why = checkVolume(boot_, fat, *directories_, scratch_); !why.empty())
        return fail(R::CreationError, "the volume is damaged: " + why);
    return std::nullopt;
}

std::optional<ReplaceOutcome> FatVolume::plan(Plan& p, const DrivePath& path) {
    using R = ReplaceOutcome;
    const Found parent = walk(p.fat, path, path.size() - 1);
    const auto want = shortName(path.back());
    if (parent.kind != EntryKind::Directory) return fail(R::CreationError, "the folder does not exist");
    if (!want) return fail(R::CreationError, "the name is no DOS name (8.3)");
    Directory& d = directories_->directory(p.fat, parent.firstCluster);
    if (!directories_->readWhole(d)) return fail(R::CreationError, "the folder cannot be read");
    std::memcpy(p.entry.raw.data(), want->data(), want->size());
    const auto old = directories_->lookup(d, p.entry.folded());
    bool grow = false;
    if (old) {
        p.replacing = true;
        p.entry = d.entry(*old);
        p.entryAt = d.entryAt(*old, boot_.clusterBytes);
        if (p.entry.directory()) return fail(R::CreationError, "a folder has that name");
        if (p.entry.attributes() & Entry::kReadOnly)
            return fail(R::CreationError, "the file has the read-only attribute");
        p.oldChain = p.fat.chain(firstOf(p.entry, boot_));
    } else if (d.end) {
        // A new entry goes into the end marker's place; DOS takes all after
        // it as free, so the entry after must be free too.
        if (*d.end + 1 < d.count() && !d.entry(*d.end + 1).endMarker())
            return fail(R::CreationError, "the folder's entries after its end marker are not free");
        p.entryAt = d.entryAt(*d.end, boot_.clusterBytes);
    } else if (parent.firstCluster == 0 && boot_.fatBits != 32) {
        return fail(R::CreationError, "the root folder is full");
    } else if (d.count() >= kMaxEntries) {
        return fail(R::CreationError, "the folder holds 65,536 entries, as many as DOS allows");
    } else {
        // A full subdirectory grows by a zeroed cluster, which until the
        // commit only adds free entries.
        grow = true;
        p.directoryLast = p.fat.chain(chainStart(parent.firstCluster, boot_)).back();
    }

    // Free clusters that the image holds (a floppy image may lack sectors);
    // on FAT12 those whose entry lies within one host sector first, so that
    // no entry of the new chain is half written.
    const std::uint64_t need = (p.size + boot_.clusterBytes - 1) / boot_.clusterBytes + (grow ? 1 : 0);
    for (int pass = 0; pass < (boot_.fatBits == 12 ? 2 : 1); ++pass)
        for (std::uint32_t c = p.fat.nextFree(2); c < boot_.clusters + 2 && p.fresh.size() < need;
             c = p.fat.nextFree(c + 1)) {
            const bool straddles = boot_.fatBits == 12 && (boot_.fatStart + c + c / 2) % 512 == 511;
            if (straddles == (pass == 1) && dev_.holds(boot_.clusterAt(c), boot_.clusterBytes)) p.fresh.push_back(c);
        }
    if (p.fresh.size() < need)
        return fail(R::DiskFull,
                    "the disk is full (the new file needs " + std::to_string(need * boot_.clusterBytes) + " bytes, " +
                        std::to_string(std::uint64_t{p.fat.countFree()} * boot_.clusterBytes) + " are free)");
    std::sort(p.fresh.begin(), p.fresh.end());
    if (grow) {
        p.added = p.fresh.back();
        p.fresh.pop_back();
        p.entryAt = boot_.clusterAt(p.added);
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
    // The free count and the hint after it, both unknown.
    static const unsigned char kUnknown[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(info + FsInfoField::FreeCount, kUnknown, sizeof kUnknown) == 0) return true;
    return dev_.write(at + FsInfoField::FreeCount, kUnknown, sizeof kUnknown);
}

// 1. The data, into clusters nothing refers to yet, a run at a time.
std::optional<ReplaceOutcome> FatVolume::writeData(const Plan& p, DriveFile& source,
                                                   const std::function<bool()>& stopped) {
    using R = ReplaceOutcome;
    const std::uint64_t cluster = boot_.clusterBytes;
    std::string buffer(std::max<std::uint64_t>(cluster, std::min<std::uint64_t>(kRunBytes, p.fresh.size() * cluster)),
                       '\0');
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < p.fresh.size();) {
        const std::size_t j = runEnd(p.fresh, i, buffer.size(), cluster);
        const std::size_t run = (j - i) * cluster;
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(run, p.size - done));
        for (std::size_t got = 0; got < part;) {
            const std::ptrdiff_t n = source.read(buffer.data() + got, part - got);
            if (n < 0) return fail(R::SourceUnreadable, "the source cannot be read");
            if (n == 0) return fail(R::SourceUnreadable, "the source grew shorter while it was copied");
            got += static_cast<std::size_t>(n);
        }
        std::memset(buffer.data() + part, 0, run - part);
        if (stopped()) return fail(R::CreationError, kStopped);
        if (!dev_.write(boot_.clusterAt(p.fresh[i]), buffer.data(), run))
            return fail(R::CreationError, writeFailure(dev_));
        done += part;
        i = j;
    }
    char more;
    const std::ptrdiff_t extra = source.read(&more, 1);
    if (extra < 0) return fail(R::SourceUnreadable, "the source cannot be read");
    if (extra > 0) return fail(R::SourceUnreadable, "the source grew while it was copied");
    if (p.added) {
        std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cluster), '\0');
        if (!dev_.write(boot_.clusterAt(p.added), buffer.data(), cluster))
            return fail(R::CreationError, writeFailure(dev_));
    }
    if ((p.added || !p.fresh.empty()) && !dev_.flush()) return fail(R::CreationError, writeFailure(dev_));
    if (stopped()) return fail(R::CreationError, kStopped);
    return std::nullopt;
}

// 2. The new chain into the first FAT and then the second, a lost chain
// until the commit. A directory's new cluster ends a chain on the disk
// before the directory's own chain is linked to it.
std::optional<ReplaceOutcome> FatVolume::writeChain(Plan& p, const std::function<bool()>& stopped) {
    using R = ReplaceOutcome;
    for (std::size_t i = 0; i < p.fresh.size(); ++i)
        p.fat.setEntry(p.chained, p.fresh[i], i + 1 < p.fresh.size() ? p.fresh[i + 1] : p.fat.endOfChain());
    if (p.added) p.fat.setEntry(p.chained, p.added, p.fat.endOfChain());
    if (!p.chained.empty() && (!p.fat.writeChange(p.chained) || !dev_.flush()))
        return fail(R::CreationError, writeFailure(dev_));
    if (p.added) {
        p.fat.setEntry(p.linked, p.directoryLast, p.added);
        if (!p.fat.writeChange(p.linked) || !dev_.flush()) return fail(R::CreationError, writeFailure(dev_));
    }
    if (stopped()) {
        // Taken out again in the reverse order: the link first.
        if (!p.linked.empty() && p.fat.undoChange(p.linked)) dev_.flush();
        if (!p.chained.empty() && p.fat.undoChange(p.chained)) dev_.flush();
        return fail(R::CreationError, kStopped);
    }
    return std::nullopt;
}

// 3. The commit: one write inside one entry (a new entry's first byte last).
std::optional<ReplaceOutcome> FatVolume::commit(const Plan& p) {
    using R = ReplaceOutcome;
    const std::uint32_t first = p.fresh.empty() ? 0 : p.fresh.front();
    const bool fat32 = boot_.fatBits == 32;
    Entry e = p.entry;
    e.setContent(first, static_cast<std::uint32_t>(p.size), p.time, p.date);
    if (fat32) put16(&e.raw[Entry::FirstClusterHigh], first >> 16);
    if (p.replacing) {
        // The archive bit rides in the same write when it has to be set; on
        // FAT32 the first cluster's high half does too.
        const std::size_t from =
            e.attributes() & Entry::kArchive ? (fat32 ? Entry::FirstClusterHigh : Entry::Time) : Entry::Attributes;
        e.raw[Entry::Attributes] |= Entry::kArchive;
        if (!dev_.write(p.entryAt + from, &e.raw[from], Entry::Length - from) || !dev_.flush())
            return fail(R::CreationError, writeFailure(dev_));
        return std::nullopt;
    }
    std::fill(e.raw.begin() + Entry::Attributes, e.raw.end(), 0);
    e.raw[Entry::Attributes] = p.directory ? Entry::kDirectory : Entry::kArchive;
    e.setContent(first, p.directory ? 0 : static_cast<std::uint32_t>(p.size), p.time, p.date);
    if (fat32) put16(&e.raw[Entry::FirstClusterHigh], first >> 16);
    // Still an end marker while byte 0 is zero; byte 0 alone makes it a file.
    if (!dev_.write(p.entryAt + 1, &e.raw[1], Entry::Length - 1) || !dev_.flush() ||
        !dev_.write(p.entryAt, &e.raw[0], 1) || !dev_.flush())
        return fail(R::CreationError, writeFailure(dev_));
    return std::nullopt;
}

// 4. The old chain freed in both FATs; a crash before this leaves only lost
// clusters. The new chain never takes a cluster of the old one.
bool FatVolume::freeOldChain(Plan& p) {
    for (std::uint32_t c : p.oldChain) p.fat.setEntry(p.freed, c, 0);
    return p.freed.empty() || (p.fat.writeChange(p.freed) && dev_.flush());
}

// 5. Once every FAT change is on the disk: the true free count and the
// first free cluster as the hint. Not flushed: whichever of "unknown" and
// these a crash leaves, neither claims too much.
void FatVolume::tellFreeSpace(const Fat& fat) {
    if (fsInfoAt_ == 0) return;
    const std::uint32_t first = fat.nextFree(2);
    // The free count and the hint after it, in one write.
    unsigned char counts[8];
    put32(counts, fat.countFree());
    put32(counts + (FsInfoField::NextFree - FsInfoField::FreeCount), first < boot_.clusters + 2 ? first : 0xFFFFFFFF);
    dev_.write(fsInfoAt_ + FsInfoField::FreeCount, counts, sizeof counts);
}

ReplaceOutcome FatVolume::makeDirectory(const DrivePath& path, std::uint16_t time, std::uint16_t date) {
    using R = ReplaceOutcome;
    failure_.clear();
    if (path.empty()) return fail(R::CreationError, "the root folder is there already");
    Plan p(dev_, boot_, boot_.clusterBytes, time, date);
    p.directory = true;
    std::optional<MemoryFile> content;
    auto folder = [&]() -> DriveFile* {
        if (p.replacing) return fail(R::CreationError, "something has that name already"), nullptr;
        // The folder's own cluster: `.` names it, `..` its parent (0 for the root).
        const std::uint32_t parent = path.size() == 1 ? 0 : walk(p.fat, path, path.size() - 1).firstCluster;
        content.emplace(newFolderCluster(boot_, p.fresh.front(), parent, time, date));
        return &*content;
    };
    return transact(path, p, folder, {});
}

std::optional<ReplaceOutcome> FatVolume::refused(const DrivePath& path, std::uint64_t size) {
    using R = ReplaceOutcome;
    failure_.clear();
    if (path.empty()) return fail(R::CreationError, "the root folder is no file");
    if (size > 0xFFFFFFFFu) return fail(R::DiskFull, "a file on a FAT volume holds less than 4 GiB");
    return std::nullopt;
}

ReplaceOutcome FatVolume::replace(const DrivePath& path, DriveFile& source, std::uint64_t size, std::uint16_t time,
                                  std::uint16_t date, const std::function<bool()>& stop) {
    if (auto r = refused(path, size)) return *r;
    Plan p(dev_, boot_, size, time, date);
    auto given = [&] { return &source; };
    return transact(path, p, given, stop);
}

ReplaceOutcome FatVolume::wouldReplace(const DrivePath& path, std::uint64_t size) {
    if (auto r = refused(path, size)) return *r;
    Plan p(dev_, boot_, size, 0, 0);
    return transact(path, p, {}, {});
}

ReplaceOutcome FatVolume::replace(const DrivePath& path, const std::string& content, std::uint16_t time,
                                  std::uint16_t date, const std::function<bool()>& stop) {
    MemoryFile source(content);
    return replace(path, source, content.size(), time, date, stop);
}

}  // namespace vexa::image
