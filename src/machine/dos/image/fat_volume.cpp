#include "machine/dos/image/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "machine/dos/memory_file.h"
#include "machine/dos/dos_names.h"

namespace vexa::image {

namespace {

bool powerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

using Entry = DirectoryEntry;

// DOS never holds more entries in one directory; a chain longer than that is
// damage, not a directory to read to its end.
constexpr std::size_t kMaxEntries = 65536;

// The data of a replacement goes out this many bytes at a time at most, and
// a directory is read in runs of at most as many.
constexpr std::size_t kRunBytes = 256 * 1024;

// What lookups keep of folders, at most, before they start again.
constexpr std::size_t kKeptBytes = 16 << 20;

// A lookup reads the FAT a piece of this many bytes at a time.
constexpr std::size_t kFatPiece = 4096;

}  // namespace

bool DirectoryEntry::live() const {
    const unsigned char first = raw[Name];
    return first != 0x00 && first != 0xE5 && first != '.' && (raw[Attributes] & kLongName) != kLongName &&
           !(raw[Attributes] & kLabel);
}

ShortName DirectoryEntry::folded() const { return foldShortName(&raw[Name]); }

Bytes DirectoryEntry::displayName() const { return shortNameText(&raw[Name]); }

void DirectoryEntry::setContent(std::uint32_t first, std::uint32_t size, std::uint16_t time, std::uint16_t date) {
    put16(&raw[Time], time);
    put16(&raw[Date], date);
    put16(&raw[FirstCluster], first);
    put32(&raw[Size], size);
}

std::optional<BootRecord> readBootRecord(BlockDevice& volume, std::string& error) {
    unsigned char b[64];
    if (volume.size() < 512 || !volume.read(0, b, sizeof b)) {
        error = "no boot record (the volume is too short)";
        return std::nullopt;
    }
    BootRecord r;
    r.sectorSize = u16(b + 0x0B);
    r.clusterSectors = b[0x0D];
    r.reserved = u16(b + 0x0E);
    r.fats = b[0x10];
    r.rootEntries = u16(b + 0x11);
    r.totalSectors = u16(b + 0x13) ? u16(b + 0x13) : u32(b + 0x20);
    r.fatSectors = u16(b + 0x16);
    auto bad = [&](const char* what) {
        error = std::string("boot record does not add up (") + what + ")";
        return std::nullopt;
    };
    if (r.sectorSize < 256 || r.sectorSize > 2048 || !powerOfTwo(r.sectorSize)) return bad("bytes per sector");
    if (!powerOfTwo(r.clusterSectors) || r.clusterSectors > 128) return bad("sectors per cluster");
    if (r.reserved == 0) return bad("reserved sectors");
    if (r.fats == 0 || r.fats > 2) return bad("number of FATs");
    // FAT32 is told by its boot record's fields, as DOS tells it: no FAT16
    // FAT size and no fixed root, whatever the number of clusters.
    const bool fat32 = r.fatSectors == 0 && r.rootEntries == 0 && u32(b + 0x24) != 0;
    auto bad32 = [&](const char* what) {
        error = std::string("FAT32 boot record does not add up (") + what + ")";
        return std::nullopt;
    };
    if (fat32) {
        r.fatSectors = u32(b + 0x24);
        const std::uint32_t flags = u16(b + 0x28);
        r.mirrored = !(flags & 0x80);
        r.activeFat = r.mirrored ? 0 : flags & 0x0F;
        if (r.activeFat >= r.fats) return bad32("active FAT");
        if (u16(b + 0x2A) != 0) return bad32("version");
        r.rootCluster = u32(b + 0x2C);
        r.fsInfoSector = u16(b + 0x30);
        if (r.fsInfoSector == 0xFFFF || r.fsInfoSector >= r.reserved) r.fsInfoSector = 0;
    } else if (r.fatSectors == 0) {
        return bad("sectors per FAT");
    }
    if (!fat32 && r.rootEntries == 0) return bad("root directory entries");
    const std::uint64_t rootSectors =
        (static_cast<std::uint64_t>(r.rootEntries) * 32 + r.sectorSize - 1) / r.sectorSize;
    const std::uint64_t dataSector = r.reserved + static_cast<std::uint64_t>(r.fats) * r.fatSectors + rootSectors;
    if (r.totalSectors <= dataSector) return bad("total sectors");
    if (static_cast<std::uint64_t>(r.totalSectors) * r.sectorSize > volume.size())
        return bad("the volume is larger than its partition or disk");
    const std::uint64_t clusters = (r.totalSectors - dataSector) / r.clusterSectors;
    if (clusters == 0) return bad("no data clusters");
    if (!fat32 && clusters >= 65525) return bad("more clusters than FAT16 numbers");
    if (clusters >= 0x0FFFFFF5) return bad32("more clusters than FAT32 numbers");
    r.clusters = static_cast<std::uint32_t>(clusters);
    r.fatBits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    if (fat32 && (r.rootCluster < 2 || r.rootCluster >= r.clusters + 2)) return bad32("root directory cluster");
    r.fatStart = static_cast<std::uint64_t>(r.reserved) * r.sectorSize;
    r.fatBytes = static_cast<std::uint64_t>(r.fatSectors) * r.sectorSize;
    if (r.fatBytes * 8 / static_cast<std::uint64_t>(r.fatBits) < clusters + 2)
        return bad("the FAT is too small for its clusters");
    r.rootStart = r.fatStart + r.fats * r.fatBytes;
    r.dataStart = dataSector * r.sectorSize;
    r.clusterBytes = static_cast<std::uint64_t>(r.clusterSectors) * r.sectorSize;
    return r;
}

std::unique_ptr<FatVolume> FatVolume::open(BlockDevice& volume, std::string& error) {
    auto boot = readBootRecord(volume, error);
    if (!boot) return nullptr;
    return std::unique_ptr<FatVolume>(new FatVolume(volume, *boot));
}

std::size_t FatVolume::fatUsed() const {
    // Only the part that holds the clusters' entries; the rest is never read.
    const std::uint64_t used = (static_cast<std::uint64_t>(boot_.clusters + 2) * boot_.fatBits + 7) / 8 + 1;
    return static_cast<std::size_t>(std::min(boot_.fatBytes, used));
}

void FatVolume::fitFat(Fat& fat) const {
    if (fat.size == fatUsed()) return;
    fat.size = fatUsed();
    fat.bytes.reset(new char[fat.size]);
}

bool FatVolume::loadFat(int copy, Fat& fat) {
    fitFat(fat);
    fat.unread.clear();
    // Copy 0 is the FAT in use: the first, or the active one when not mirrored.
    const std::uint64_t which = copy == 0 ? boot_.activeFat : static_cast<std::uint64_t>(copy);
    fat.failed = !dev_.read(boot_.fatStart + which * boot_.fatBytes, fat.data(), fat.size);
    return !fat.failed;
}

bool FatVolume::sameFat(int copy, const Fat& fat) {
    constexpr std::size_t kStep = 64 * 1024;
    if (scratch_.size() < kStep) scratch_.resize(kStep);
    const std::uint64_t base = boot_.fatStart + static_cast<std::uint64_t>(copy) * boot_.fatBytes;
    for (std::size_t at = 0; at < fat.size; at += kStep) {
        const std::size_t n = std::min(kStep, fat.size - at);
        if (!dev_.read(base + at, scratch_.data(), n) || std::memcmp(scratch_.data(), fat.data() + at, n) != 0)
            return false;
    }
    return true;
}

namespace {

// The bytes [from, to) of the FAT that hold a cluster's entry.
std::pair<std::size_t, std::size_t> entryBytes(int bits, std::uint32_t c) {
    const std::size_t from = bits == 32 ? 4 * std::size_t{c} : bits == 16 ? 2 * std::size_t{c} : c + c / 2;
    return {from, from + (bits == 32 ? 4 : 2)};
}

}  // namespace

std::uint32_t FatVolume::entry(Fat& fat, std::uint32_t c) {
    if (!fat.unread.empty()) {
        const auto [from, end] = entryBytes(boot_.fatBits, c);
        const std::size_t to = std::min(fat.size, end);
        for (std::size_t piece = from / kFatPiece; piece * kFatPiece < to; ++piece) {
            if (!fat.unread[piece]) continue;
            const std::size_t at = piece * kFatPiece, n = std::min(kFatPiece, fat.size - at);
            if (!dev_.read(boot_.fatStart + boot_.activeFat * boot_.fatBytes + at, fat.data() + at, n)) {
                std::memset(fat.data() + at, 0, n);
                fat.failed = true;
            }
            fat.unread[piece] = false;
        }
    }
    return entryIn(fat.data(), c);
}

std::uint32_t FatVolume::entryIn(const char* fat, std::uint32_t c) const {
    const auto* f = reinterpret_cast<const unsigned char*>(fat);
    if (boot_.fatBits == 32) return u32(f + 4 * c) & 0x0FFFFFFF;
    if (boot_.fatBits == 16) return u16(f + 2 * c);
    const std::uint32_t v = u16(f + c + c / 2);
    return c & 1 ? v >> 4 : v & 0xFFF;
}

void FatVolume::setEntry(Fat& fat, FatChange& change, std::uint32_t c, std::uint32_t value) const {
    if (entryIn(fat.data(), c) == (value & mask())) return;
    const auto [from, to] = entryBytes(boot_.fatBits, c);
    for (std::size_t piece = from / 512; piece * 512 < to; ++piece)
        if (!change.count(piece)) {
            auto& before = change[piece];
            before.fill(0);
            std::memcpy(before.data(), fat.data() + piece * 512, std::min<std::size_t>(512, fat.size - piece * 512));
        }
    auto* f = reinterpret_cast<unsigned char*>(fat.data());
    if (boot_.fatBits == 32) return put32(f + 4 * c, (u32(f + 4 * c) & 0xF0000000) | (value & 0x0FFFFFFF));
    if (boot_.fatBits == 16) return put16(f + 2 * c, value);
    unsigned char* p = f + c + c / 2;
    if (c & 1) {
        p[0] = static_cast<unsigned char>((p[0] & 0x0F) | ((value << 4) & 0xF0));
        p[1] = static_cast<unsigned char>(value >> 4);
    } else {
        p[0] = static_cast<unsigned char>(value);
        p[1] = static_cast<unsigned char>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

std::uint32_t FatVolume::nextFree(const char* fat, std::uint32_t c) const {
    // A loop of its own for each width: a big FAT32 is searched in the time
    // of a copy of it.
    const std::uint32_t end = boot_.clusters + 2;
    const auto* f = reinterpret_cast<const unsigned char*>(fat);
    if (boot_.fatBits == 32) {
        while (c < end && (u32(f + 4 * std::size_t{c}) & 0x0FFFFFFF) != 0) ++c;
    } else if (boot_.fatBits == 16) {
        while (c < end && u16(f + 2 * std::size_t{c}) != 0) ++c;
    } else {
        while (c < end && entryIn(fat, c) != 0) ++c;
    }
    return std::min(c, end);
}

std::uint32_t FatVolume::countFree(const char* fat) const {
    std::uint32_t free = 0;
    for (std::uint32_t c = nextFree(fat, 2); c < boot_.clusters + 2; c = nextFree(fat, c + 1)) ++free;
    return free;
}

std::vector<std::uint32_t> FatVolume::chain(Fat& fat, std::uint32_t first, std::size_t most) {
    std::vector<std::uint32_t> out;
    std::vector<bool> seen(boot_.clusters + 2);
    for (std::uint32_t c = first; valid(c) && !seen[c] && out.size() < most;) {
        seen[c] = true;
        out.push_back(c);
        const std::uint32_t next = entry(fat, c);
        if (next >= lastLink()) break;
        c = next;
    }
    return out;
}

std::size_t FatVolume::runEnd(const std::vector<std::uint32_t>& clusters, std::size_t i, std::uint64_t bytes) const {
    std::size_t j = i + 1;
    while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1 && (j - i + 1) * boot_.clusterBytes <= bytes) ++j;
    return j;
}

void FatVolume::forget() {
    fitFat(lookupFat_);
    lookupFat_.unread.assign((lookupFat_.size + kFatPiece - 1) / kFatPiece, true);
    lookupFat_.failed = false;
    for (auto& [first, d] : directories_) {
        d.clusters.clear();
        d.clusterAt.clear();
        d.bytes.clear();
        d.end.reset();
        d.open = d.whole = false;
    }
    kept_.reset();
}

void FatVolume::keepIfUnchanged() {
    const std::optional<ChangeStamp> now = dev_.stamp();
    // A failed read is never kept: the next lookup tries again. Nor are
    // more folders than a few big ones hold.
    std::size_t held = 0;
    for (const auto& [first, d] : directories_) held += d.bytes.size();
    if (held > kKeptBytes) directories_.clear();
    if (!now || !kept_ || *now != *kept_ || lookupFat_.failed || held > kKeptBytes) forget();
    kept_ = now;
}

DirectoryEntry FatVolume::Directory::entry(std::size_t i) const {
    Entry e;
    std::memcpy(e.raw.data(), bytes.data() + i * Entry::Length, Entry::Length);
    return e;
}

std::uint64_t FatVolume::Directory::entryAt(std::size_t i, std::uint64_t clusterBytes) const {
    const std::uint64_t at = static_cast<std::uint64_t>(i) * Entry::Length;
    if (clusterAt.size() == 1) return clusterAt[0] + at;  // the root, or one cluster
    return clusterAt[at / clusterBytes] + at % clusterBytes;
}

FatVolume::Directory& FatVolume::directory(Fat& fat, std::uint32_t first) {
    Directory& d = directories_[first];
    if (d.open) return d;
    d.open = true;
    d.root = first == 0 && boot_.fatBits != 32;
    if (!d.root) {
        // The chain as far as 65,536 entries reach, never round a loop.
        const std::uint64_t perCluster = boot_.clusterBytes / Entry::Length;
        d.clusters = chain(fat, chainStart(first), (kMaxEntries + perCluster - 1) / perCluster);
        // Room for all of it, so that reading on never moves what was read.
        d.bytes.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(d.clusters.size() * boot_.clusterBytes, kMaxEntries * Entry::Length)));
    }
    return d;
}

bool FatVolume::readMore(Directory& d, bool& failed) {
    const std::size_t filled = d.bytes.size();
    if (d.whole) return false;
    auto readInto = [&](std::uint64_t at, std::size_t n) {
        // Resized, not assigned: a directory read again keeps its pages.
        d.bytes.resize(filled + n);
        if (!dev_.read(at, d.bytes.data() + filled, n)) {
            d.bytes.resize(filled);
            return failed = true, false;
        }
        // The end marker, if these entries hold it.
        for (std::size_t i = filled; i < filled + n && !d.end; i += Entry::Length)
            if (d.bytes[i] == 0) d.end = i / Entry::Length;
        return true;
    };
    if (d.root) {
        // The root of FAT12 and FAT16, in one piece.
        if (!readInto(boot_.rootStart, std::min<std::size_t>(boot_.rootEntries, kMaxEntries) * Entry::Length))
            return false;
        d.clusterAt.push_back(boot_.rootStart);
        return d.whole = true;
    }
    // A run of neighbouring clusters, longer each time: most folders are
    // read in one small read, a big one in few.
    const std::size_t i = d.clusterAt.size();
    if (i >= d.clusters.size()) return d.whole = true, false;
    const std::uint64_t want = std::clamp<std::uint64_t>(filled, 16 * 1024, kRunBytes);
    const std::size_t j = runEnd(d.clusters, i, want);
    std::size_t n = (j - i) * boot_.clusterBytes;
    if (filled + n > kMaxEntries * Entry::Length) n = kMaxEntries * Entry::Length - filled;
    if (!readInto(clusterAt(d.clusters[i]), n)) return false;
    for (std::size_t k = i; k < j; ++k) d.clusterAt.push_back(clusterAt(d.clusters[k]));
    // Enough: the end marker and the entry after it, or as many entries as DOS allows.
    const std::size_t count = d.count();
    if (j == d.clusters.size() || count >= kMaxEntries || (d.end && *d.end + 1 < count)) d.whole = true;
    return true;
}

bool FatVolume::readWhole(Directory& d) {
    bool failed = false;
    while (readMore(d, failed)) {}
    return !failed;
}

std::optional<std::size_t> FatVolume::lookup(Directory& d, const ShortName& folded) {
    // Most entries are told from the name by their first byte alone.
    const auto want = static_cast<unsigned char>(folded[0]);
    bool failed = false;
    for (std::size_t i = 0;; ++i) {
        if (d.end && i >= *d.end) return std::nullopt;
        while (i >= d.count())
            if (!readMore(d, failed)) return std::nullopt;
        auto first = static_cast<unsigned char>(d.bytes[i * Entry::Length]);
        if (first == 0x05) first = 0xE5;
        else if (first >= 'a' && first <= 'z') first = static_cast<unsigned char>(first - 'a' + 'A');
        if (first != want) continue;
        const Entry e = d.entry(i);
        if (e.live() && e.folded() == folded) return i;
    }
}

FatVolume::Found FatVolume::walk(Fat& fat, const DrivePath& path, std::size_t count) {
    Found here;
    here.kind = EntryKind::Directory;
    here.attributes = Entry::kDirectory;
    for (std::size_t i = 0; i < count; ++i) {
        if (here.kind != EntryKind::Directory) return {};
        const auto want = shortName(path[i]);
        if (!want) return {};
        Directory& d = directory(fat, here.firstCluster);
        Entry wanted;
        std::memcpy(wanted.raw.data(), want->data(), want->size());
        const auto at = lookup(d, wanted.folded());
        if (!at || fat.failed) return {};
        const Entry e = d.entry(*at);
        Found next;
        next.kind = e.directory() ? EntryKind::Directory : EntryKind::File;
        next.name = e.displayName();
        next.entryAt = d.entryAt(*at, boot_.clusterBytes);
        next.attributes = e.attributes();
        next.firstCluster = firstOf(e);
        next.size = e.size();
        // A subdirectory whose first cluster is 0 would read as the root.
        if (next.kind == EntryKind::Directory && !valid(next.firstCluster)) return {};
        here = next;
    }
    return here;
}

FatVolume::Found FatVolume::find(const DrivePath& path) {
    keepIfUnchanged();
    return walk(lookupFat_, path, path.size());
}

std::optional<std::uint32_t> FatVolume::freeClusters() {
    keepIfUnchanged();
    if (!lookupFat_.unread.empty() && !loadFat(0, lookupFat_)) return std::nullopt;
    return countFree(lookupFat_.data());
}

Bytes FatVolume::label() {
    auto trimmed = [](Bytes b) {
        b.erase(b.find_last_not_of(' ') + 1);
        return b;
    };
    keepIfUnchanged();
    Directory& root = directory(lookupFat_, 0);
    const std::size_t live = readWhole(root) && !lookupFat_.failed ? (root.end ? *root.end : root.count()) : 0;
    for (std::size_t i = 0; i < live; ++i) {
        const DirectoryEntry e = root.entry(i);
        if (e.raw[0] != 0xE5 && (e.attributes() & DirectoryEntry::kLongName) == DirectoryEntry::kLabel)
            return trimmed(Bytes(reinterpret_cast<const char*>(e.raw.data()), 11));
    }
    // The extended boot record's label, where its signature says it has one.
    unsigned char boot[64];
    if (dev_.read(0, boot, sizeof boot) && boot[38] == 0x29) {
        Bytes l = trimmed(Bytes(reinterpret_cast<const char*>(boot + 43), 11));
        if (l != "NO NAME") return l;
    }
    return {};
}

std::vector<FatVolume::Found> FatVolume::list(const DrivePath& path) {
    keepIfUnchanged();
    const Found folder = walk(lookupFat_, path, path.size());
    if (folder.kind != EntryKind::Directory) return {};
    Directory& d = directory(lookupFat_, folder.firstCluster);
    if (!readWhole(d) || lookupFat_.failed) return {};
    std::vector<Found> entries;
    for (std::size_t i = 0; i < (d.end ? *d.end : d.count()); ++i) {
        const Entry e = d.entry(i);
        if (!e.live()) continue;
        Found f;
        f.kind = e.directory() ? EntryKind::Directory : EntryKind::File;
        f.name = e.displayName();
        f.entryAt = d.entryAt(i, boot_.clusterBytes);
        f.attributes = e.attributes();
        f.firstCluster = firstOf(e);
        f.size = e.size();
        f.time = static_cast<std::uint16_t>(u16(&e.raw[Entry::Time]));
        f.date = static_cast<std::uint16_t>(u16(&e.raw[Entry::Date]));
        entries.push_back(f);
    }
    return entries;
}

std::optional<std::vector<std::uint32_t>> FatVolume::clustersOf(const Found& file) {
    if (file.kind != EntryKind::File) return std::nullopt;
    if (file.size == 0) return std::vector<std::uint32_t>();
    keepIfUnchanged();
    // A size its chain cannot hold is a broken entry, not a request for memory.
    const std::uint64_t need = (file.size + boot_.clusterBytes - 1) / boot_.clusterBytes;
    auto clusters = chain(lookupFat_, file.firstCluster);
    if (lookupFat_.failed || clusters.size() < need) return std::nullopt;
    clusters.resize(need);
    return clusters;
}

bool FatVolume::readClusters(std::uint32_t cluster, std::uint64_t offset, char* data, std::size_t n) {
    if (!valid(cluster)) return false;
    const std::uint64_t room = static_cast<std::uint64_t>(boot_.clusters + 2 - cluster) * boot_.clusterBytes;
    return offset <= room && n <= room - offset && dev_.read(clusterAt(cluster) + offset, data, n);
}

std::optional<std::string> FatVolume::read(const Found& file) {
    const auto clusters = clustersOf(file);
    if (!clusters) return std::nullopt;
    std::string out(file.size, '\0');
    for (std::size_t i = 0; i < clusters->size(); ++i) {
        const std::uint64_t from = i * boot_.clusterBytes;
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(boot_.clusterBytes, file.size - from));
        if (!readClusters((*clusters)[i], 0, out.data() + from, part)) return std::nullopt;
    }
    return out;
}

std::string FatVolume::damage() {
    keepIfUnchanged();
    std::string why = damage(lookupFat_);
    return lookupFat_.failed ? "its FAT cannot be read" : why;
}

template <class Each>
bool FatVolume::scan(Fat& fat, std::uint32_t first, std::string& buffer, Each each) {
    // Through one small buffer, used again for every run and folder: a big
    // tree is checked without its folders' bytes ever being held at once.
    const Directory& d = directory(fat, first);
    constexpr std::size_t kScanBytes = 64 * 1024;
    if (buffer.size() < std::max<std::uint64_t>(kScanBytes, boot_.clusterBytes))
        buffer.resize(std::max<std::uint64_t>(kScanBytes, boot_.clusterBytes));
    std::size_t index = 0;
    auto entries = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; i += Entry::Length, ++index) {
            const auto* raw = reinterpret_cast<const unsigned char*>(buffer.data() + i);
            if (raw[Entry::Name] == 0 || index >= kMaxEntries) return false;  // the end marker
            // Most entries of a big folder are files that hold no cluster.
            if (!holdsClusters(raw)) continue;
            Entry e;
            std::memcpy(e.raw.data(), raw, Entry::Length);
            if (!each(index, e)) return false;
        }
        return true;
    };
    if (d.root) {
        for (std::uint64_t at = 0, total = std::uint64_t{boot_.rootEntries} * Entry::Length; at < total;) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), total - at));
            if (!dev_.read(boot_.rootStart + at, buffer.data(), n)) return false;
            if (!entries(n)) return true;
            at += n;
        }
        return true;
    }
    for (std::size_t i = 0; i < d.clusters.size();) {
        const std::size_t j = runEnd(d.clusters, i, buffer.size());
        const std::size_t n = (j - i) * boot_.clusterBytes;
        if (!dev_.read(clusterAt(d.clusters[i]), buffer.data(), n)) return false;
        if (!entries(n)) return true;
        i = j;
    }
    return true;
}

DirectoryEntry FatVolume::entryOf(Fat& fat, std::uint32_t first, std::size_t index) {
    const Directory& d = directory(fat, first);
    const std::uint64_t at = static_cast<std::uint64_t>(index) * Entry::Length;
    Entry e;
    if (d.root) dev_.read(boot_.rootStart + at, e.raw.data(), Entry::Length);
    else if (at / boot_.clusterBytes < d.clusters.size())
        dev_.read(clusterAt(d.clusters[at / boot_.clusterBytes]) + at % boot_.clusterBytes, e.raw.data(),
                  Entry::Length);
    return e;
}

std::string FatVolume::damage(Fat& fat) {
    // The clusters that chains hold so far. A fault is named by finding,
    // once it is met, the chain that held its cluster first.
    struct Folder {
        std::uint32_t first;
        Bytes path;  // "" for the root, "\\SUB" below it
    };
    struct Holder {
        std::size_t folder = 0, entry = 0;  // folder SIZE_MAX: FAT32's root chain
        std::uint32_t first = 0;
    };
    std::vector<Folder> folders = {{0, {}}};
    std::vector<bool> held(boot_.clusters + 2);
    auto name = [&](const Holder& h) {
        if (h.folder == SIZE_MAX) return Bytes("the root folder");
        const Folder& f = folders[h.folder];
        return f.path + "\\" + entryOf(fat, f.first, h.entry).displayName();
    };
    // Whether the chain from `first` passes through `c` in its first `steps` clusters.
    auto passes = [&](std::uint32_t first, std::uint32_t c, std::size_t steps) {
        for (std::uint32_t k = first; steps-- > 0 && valid(k); k = entry(fat, k))
            if (k == c) return true;
        return false;
    };
    // The holder, before `me`, whose chain passes through `c`: the chains
    // before `me` are sound, so each is followed to its end.
    auto holderOf = [&](std::uint32_t c, const Holder& me) {
        Holder found;
        std::string buffer;
        auto holds = [&](std::uint32_t first) { return passes(first, c, boot_.clusters + 2); };
        if (boot_.fatBits == 32 && holds(boot_.rootCluster)) return Holder{SIZE_MAX, 0, boot_.rootCluster};
        bool done = false;
        for (std::size_t f = 0; f < folders.size() && !done; ++f)
            scan(fat, folders[f].first, buffer, [&](std::size_t i, const Entry& e) {
                if (f == me.folder && i == me.entry) return !(done = true);
                if (!e.live() || !holds(firstOf(e))) return true;
                found = {f, i, firstOf(e)};
                return !(done = true);
            });
        return found;
    };
    auto number = [](std::uint32_t n) { return std::to_string(n); };
    auto follow = [&](const Holder& me) -> std::string {
        auto who = [&] { return name(me); };
        std::size_t steps = 0;
        for (std::uint32_t c = me.first;; ++steps) {
            if (!valid(c)) return "the chain of " + who() + " leaves the data area (at cluster " + number(c) + ")";
            const std::uint32_t next = entry(fat, c);
            if (held[c] && passes(me.first, c, steps))
                return "the chain of " + who() + " runs in a loop (cluster " + number(c) + " again)";
            if (held[c])
                return "cluster " + number(c) + " is in two chains (" + name(holderOf(c, me)) + " and " + who() + ")";
            if (next == 0)
                return "the chain of " + who() + " runs through cluster " + number(c) + ", which the FAT calls free";
            if (next == badCluster())
                return "the chain of " + who() + " runs through cluster " + number(c) + ", which the FAT marks bad";
            held[c] = true;
            if (next >= lastLink()) return {};
            c = next;
        }
    };
    // FAT32's root is a chain like any other, held by the volume itself.
    if (boot_.fatBits == 32)
        if (std::string why = follow({SIZE_MAX, 0, boot_.rootCluster}); !why.empty()) return why;
    // The tree from the root, a folder at a time; a folder reached twice is
    // a cluster in two chains, so the walk ends.
    std::string why;
    for (std::size_t f = 0; f < folders.size() && why.empty(); ++f) {
        const bool read = scan(fat, folders[f].first, scratch_, [&](std::size_t i, const Entry& e) {
            const std::uint32_t first = firstOf(e);
            if (!e.live() || (first == 0 && !e.directory())) return true;
            const Holder me{f, i, first};
            if (e.directory() && first == 0) why = "the folder " + name(me) + " has no cluster of its own";
            else why = follow(me);
            if (why.empty() && e.directory()) folders.push_back({first, folders[f].path + "\\" + e.displayName()});
            return why.empty();
        });
        if (!read) return "the folder " + (f == 0 ? Bytes("\\") : folders[f].path) + " cannot be read";
    }
    return why;
}

bool FatVolume::writeFatChange(const Fat& fat, const FatChange& change) {
    // The first FAT wholly before the second; in each, one write per 512
    // bytes that changed, from its first changed byte to its last.
    for (std::uint32_t copy = 0; copy < boot_.fats; ++copy) {
        const std::uint64_t base = boot_.fatStart + copy * boot_.fatBytes;
        for (const auto& [piece, before] : change) {
            const std::size_t at = piece * 512, end = std::min<std::size_t>(fat.size, at + 512);
            std::size_t from = end, to = at;
            for (std::size_t i = at; i < end; ++i)
                if (before[i - at] != fat.data()[i]) from = std::min(from, i), to = i + 1;
            if (from < to && !dev_.write(base + from, fat.data() + from, to - from)) return false;
        }
    }
    return true;
}

bool FatVolume::undoFatChange(Fat& fat, FatChange& change) {
    // Each piece and its copy change places: the copy then holds what is on
    // the disk, the FAT what is to be.
    for (auto& [piece, before] : change)
        std::swap_ranges(before.begin(), before.begin() + std::min<std::size_t>(512, fat.size - piece * 512),
                         fat.data() + piece * 512);
    return writeFatChange(fat, change);
}

ReplaceOutcome FatVolume::fail(ReplaceOutcome outcome, std::string why) {
    failure_ = std::move(why);
    return outcome;
}

namespace {

// What the medium said of a write or flush that failed.
std::string writeFailure(BlockDevice& dev) {
    const std::string why = dev.failureReason();
    return why.empty() ? "the image cannot be written" : why;
}

const char* const kStopped = "the copy was abandoned (the run is ending)";

}  // namespace

std::optional<ReplaceOutcome> FatVolume::plan(Plan& p, const DrivePath& path) {
    using R = ReplaceOutcome;
    const Found parent = walk(p.fat, path, path.size() - 1);
    const auto want = shortName(path.back());
    if (parent.kind != EntryKind::Directory) return fail(R::CreationError, "the folder does not exist");
    if (!want) return fail(R::CreationError, "the name is no DOS name (8.3)");
    Directory& d = directory(p.fat, parent.firstCluster);
    if (!readWhole(d)) return fail(R::CreationError, "the folder cannot be read");
    std::memcpy(p.entry.raw.data(), want->data(), want->size());
    const auto old = lookup(d, p.entry.folded());
    bool grow = false;
    if (old) {
        p.replacing = true;
        p.entry = d.entry(*old);
        p.entryAt = d.entryAt(*old, boot_.clusterBytes);
        if (p.entry.directory()) return fail(R::CreationError, "a folder has that name");
        if (p.entry.attributes() & Entry::kReadOnly)
            return fail(R::CreationError, "the file has the read-only attribute");
        p.oldChain = chain(p.fat, firstOf(p.entry));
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
        p.directoryLast = chain(p.fat, chainStart(parent.firstCluster)).back();
    }

    // Free clusters that the image holds (a floppy image may lack sectors);
    // on FAT12 those whose entry lies within one host sector first, so that
    // no entry of the new chain is half written.
    const std::uint64_t need = (p.size + boot_.clusterBytes - 1) / boot_.clusterBytes + (grow ? 1 : 0);
    for (int pass = 0; pass < (boot_.fatBits == 12 ? 2 : 1); ++pass)
        for (std::uint32_t c = nextFree(p.fat.data(), 2); c < boot_.clusters + 2 && p.fresh.size() < need;
             c = nextFree(p.fat.data(), c + 1)) {
            const bool straddles = boot_.fatBits == 12 && (boot_.fatStart + c + c / 2) % 512 == 511;
            if (straddles == (pass == 1) && dev_.holds(clusterAt(c), boot_.clusterBytes)) p.fresh.push_back(c);
        }
    if (p.fresh.size() < need)
        return fail(R::DiskFull,
                    "the disk is full (the new file needs " + std::to_string(need * boot_.clusterBytes) + " bytes, " +
                        std::to_string(std::uint64_t{countFree(p.fat.data())} * boot_.clusterBytes) + " are free)");
    std::sort(p.fresh.begin(), p.fresh.end());
    if (grow) {
        p.added = p.fresh.back();
        p.fresh.pop_back();
        p.entryAt = clusterAt(p.added);
    }
    return std::nullopt;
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
        const std::size_t j = runEnd(p.fresh, i, buffer.size());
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
        if (!dev_.write(clusterAt(p.fresh[i]), buffer.data(), run)) return fail(R::CreationError, writeFailure(dev_));
        done += part;
        i = j;
    }
    char more;
    const std::ptrdiff_t extra = source.read(&more, 1);
    if (extra < 0) return fail(R::SourceUnreadable, "the source cannot be read");
    if (extra > 0) return fail(R::SourceUnreadable, "the source grew while it was copied");
    if (p.added) {
        std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(cluster), '\0');
        if (!dev_.write(clusterAt(p.added), buffer.data(), cluster)) return fail(R::CreationError, writeFailure(dev_));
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
        setEntry(p.fat, p.chained, p.fresh[i], i + 1 < p.fresh.size() ? p.fresh[i + 1] : endOfChain());
    if (p.added) setEntry(p.fat, p.chained, p.added, endOfChain());
    if (!p.chained.empty() && (!writeFatChange(p.fat, p.chained) || !dev_.flush()))
        return fail(R::CreationError, writeFailure(dev_));
    if (p.added) {
        setEntry(p.fat, p.linked, p.directoryLast, p.added);
        if (!writeFatChange(p.fat, p.linked) || !dev_.flush()) return fail(R::CreationError, writeFailure(dev_));
    }
    if (stopped()) {
        // Taken out again in the reverse order: the link first.
        if (!p.linked.empty() && undoFatChange(p.fat, p.linked)) dev_.flush();
        if (!p.chained.empty() && undoFatChange(p.fat, p.chained)) dev_.flush();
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
    if (u32(info) != 0x41615252 || u32(info + 484) != 0x61417272 || u32(info + 508) != 0xAA550000) return true;
    fsInfoAt_ = at;
    static const unsigned char kUnknown[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(info + 488, kUnknown, sizeof kUnknown) == 0) return true;
    return dev_.write(at + 488, kUnknown, sizeof kUnknown);
}

// 5. Once every FAT change is on the disk: the true free count and the
// first free cluster as the hint. Not flushed: whichever of "unknown" and
// these a crash leaves, neither claims too much.
void FatVolume::tellFreeSpace(const Fat& fat) {
    if (fsInfoAt_ == 0) return;
    const std::uint32_t first = nextFree(fat.data(), 2);
    unsigned char counts[8];
    put32(counts, countFree(fat.data()));
    put32(counts + 4, first < boot_.clusters + 2 ? first : 0xFFFFFFFF);
    dev_.write(fsInfoAt_ + 488, counts, sizeof counts);
}

// 4. The old chain freed in both FATs; a crash before this leaves only lost
// clusters. The new chain never takes a cluster of the old one.
bool FatVolume::freeOldChain(Plan& p) {
    for (std::uint32_t c : p.oldChain) setEntry(p.fat, p.freed, c, 0);
    return p.freed.empty() || (writeFatChange(p.fat, p.freed) && dev_.flush());
}

std::optional<ReplaceOutcome> FatVolume::prepare(Plan& p) {
    using R = ReplaceOutcome;
    // The checks a replacement makes before it writes: a damaged volume is
    // never made worse, and unmirrored FATs are only read (one FAT in use and
    // the others left behind: writing it alone would part them for good).
    if (!boot_.mirrored) return fail(R::CreationError, "the FAT32 volume's FATs are not kept alike (its flags say so)");
    // What lookups kept is not relied on: under the lock, all is read again.
    forget();
    if (!loadFat(0, p.fat)) return fail(R::CreationError, "the volume's FAT cannot be read");
    for (std::uint32_t copy = 1; copy < boot_.fats; ++copy) {
        if (!sameFat(static_cast<int>(copy), p.fat))
            return fail(R::CreationError, "the volume is damaged: its two FATs differ");
    }
    if (const std::string why = damage(p.fat); !why.empty())
        return fail(R::CreationError, "the volume is damaged: " + why);
    return std::nullopt;
}

ReplaceOutcome FatVolume::makeDirectory(const DrivePath& path, std::uint16_t time, std::uint16_t date) {
    using R = ReplaceOutcome;
    failure_.clear();
    if (path.empty()) return fail(R::CreationError, "the root folder is there already");
    if (!dev_.beginWrite()) return fail(R::CreationError, writeFailure(dev_));
    struct Release {
        BlockDevice& d;
        ~Release() { d.endWrite(); }
    } release{dev_};
    Plan p;
    p.size = boot_.clusterBytes;
    p.time = time;
    p.date = date;
    p.directory = true;
    if (auto r = prepare(p)) return *r;
    if (auto r = plan(p, path)) return *r;
    if (p.replacing) return fail(R::CreationError, "something has that name already");
    // The folder's own cluster: `.` names it, `..` its parent (0 for the root).
    const std::uint32_t parent = path.size() == 1 ? 0 : walk(p.fat, path, path.size() - 1).firstCluster;
    std::string content(boot_.clusterBytes, '\0');
    for (int i = 0; i < 2; ++i) {
        Entry e;
        std::memset(e.raw.data(), ' ', 11);
        e.raw[0] = '.';
        if (i == 1) e.raw[1] = '.';
        e.raw[Entry::Attributes] = Entry::kDirectory;
        const std::uint32_t cluster = i == 0 ? p.fresh.front() : parent;
        e.setContent(cluster, 0, time, date);
        if (boot_.fatBits == 32) put16(&e.raw[Entry::FirstClusterHigh], cluster >> 16);
        std::memcpy(content.data() + i * Entry::Length, e.raw.data(), Entry::Length);
    }
    MemoryFile source(content);
    const std::function<bool()> never = [] { return false; };
    if (!forgetFreeSpace()) return fail(R::CreationError, writeFailure(dev_));
    if (auto r = writeData(p, source, never)) return *r;
    if (auto r = writeChain(p, never)) return *r;
    if (auto r = commit(p)) return *r;
    tellFreeSpace(p.fat);
    return R::Copied;
}

ReplaceOutcome FatVolume::replace(const DrivePath& path, DriveFile& source, std::uint64_t size, std::uint16_t time,
                                  std::uint16_t date, const std::function<bool()>& stop) {
    using R = ReplaceOutcome;
    failure_.clear();
    const std::function<bool()> stopped = [&] { return stop && stop(); };
    if (path.empty()) return fail(R::CreationError, "the root folder is no file");
    if (size > 0xFFFFFFFFu) return fail(R::DiskFull, "a file on a FAT volume holds less than 4 GiB");
    if (!dev_.beginWrite()) return fail(R::CreationError, writeFailure(dev_));
    struct Release {
        BlockDevice& d;
        ~Release() { d.endWrite(); }
    } release{dev_};

    Plan p;
    p.size = size;
    p.time = time;
    p.date = date;
    if (auto r = prepare(p)) return *r;
    if (auto r = plan(p, path)) return *r;
    if (!forgetFreeSpace()) return fail(R::CreationError, writeFailure(dev_));
    if (auto r = writeData(p, source, stopped)) return *r;
    if (auto r = writeChain(p, stopped)) return *r;
    if (auto r = commit(p)) return *r;
    if (freeOldChain(p)) tellFreeSpace(p.fat);
    return R::Copied;
}

ReplaceOutcome FatVolume::replace(const DrivePath& path, const std::string& content, std::uint16_t time,
                                  std::uint16_t date, const std::function<bool()>& stop) {
    MemoryFile source(content);
    return replace(path, source, content.size(), time, date, stop);
}

}  // namespace vexa::image
