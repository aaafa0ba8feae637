#include "machine/dos/image/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "machine/dos/dos_names.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

bool powerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

constexpr unsigned char kReadOnly = 0x01, kLabel = 0x08, kDirectory = 0x10, kArchive = 0x20, kLongName = 0x0F;

// Never matched, never changed: free slots, deleted entries, long-name
// pieces, the volume label, and the dot entries of a subdirectory.
bool live(const unsigned char* e) {
    return e[0] != 0x00 && e[0] != 0xE5 && e[0] != '.' && (e[11] & kLongName) != kLongName && !(e[11] & kLabel);
}

}  // namespace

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
    if (r.fatSectors == 0) {
        if (u32(b + 0x24) != 0 && r.rootEntries == 0) {
            error = "FAT32 volume (only FAT12 and FAT16 are read and written)";
            return std::nullopt;
        }
        return bad("sectors per FAT");
    }
    if (r.rootEntries == 0) return bad("root directory entries");
    const std::uint64_t rootSectors =
        (static_cast<std::uint64_t>(r.rootEntries) * 32 + r.sectorSize - 1) / r.sectorSize;
    const std::uint64_t dataSector = r.reserved + static_cast<std::uint64_t>(r.fats) * r.fatSectors + rootSectors;
    if (r.totalSectors <= dataSector) return bad("total sectors");
    if (static_cast<std::uint64_t>(r.totalSectors) * r.sectorSize > volume.size())
        return bad("the volume is larger than its partition or disk");
    const std::uint64_t clusters = (r.totalSectors - dataSector) / r.clusterSectors;
    if (clusters == 0) return bad("no data clusters");
    if (clusters >= 65525) {
        error = "FAT32 volume (only FAT12 and FAT16 are read and written)";
        return std::nullopt;
    }
    r.clusters = static_cast<std::uint32_t>(clusters);
    r.fatBits = clusters < 4085 ? 12 : 16;
    r.fatStart = static_cast<std::uint64_t>(r.reserved) * r.sectorSize;
    r.fatBytes = static_cast<std::uint64_t>(r.fatSectors) * r.sectorSize;
    if (r.fatBytes * 8 / r.fatBits < clusters + 2) return bad("the FAT is too small for its clusters");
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

bool FatVolume::loadFat(int copy, std::string& fat) {
    // Only the part that holds the clusters' entries; the rest is never read.
    const std::uint64_t used = (static_cast<std::uint64_t>(boot_.clusters + 2) * boot_.fatBits + 7) / 8 + 1;
    fat.assign(std::min(boot_.fatBytes, used), '\0');
    return dev_.read(boot_.fatStart + copy * boot_.fatBytes, fat.data(), fat.size());
}

std::uint32_t FatVolume::entry(const std::string& fat, std::uint32_t c) const {
    const auto* f = reinterpret_cast<const unsigned char*>(fat.data());
    if (boot_.fatBits == 16) return u16(f + 2 * c);
    const std::uint32_t v = u16(f + c + c / 2);
    return c & 1 ? v >> 4 : v & 0xFFF;
}

void FatVolume::setEntry(std::string& fat, std::uint32_t c, std::uint32_t value) const {
    auto* f = reinterpret_cast<unsigned char*>(fat.data());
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

std::vector<std::uint32_t> FatVolume::chain(const std::string& fat, std::uint32_t first) const {
    std::vector<std::uint32_t> out;
    std::vector<bool> seen(boot_.clusters + 2);
    const std::uint32_t last = boot_.fatBits == 12 ? 0xFF8 : 0xFFF8;
    for (std::uint32_t c = first; valid(c) && !seen[c];) {
        seen[c] = true;
        out.push_back(c);
        const std::uint32_t next = entry(fat, c);
        if (next >= last) break;
        c = next;
    }
    return out;
}

std::optional<std::vector<FatVolume::Slot>> FatVolume::slots(const std::string& fat, std::uint32_t dirCluster) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // (at, bytes)
    if (dirCluster == 0) runs.push_back({boot_.rootStart, static_cast<std::uint64_t>(boot_.rootEntries) * 32});
    else
        for (std::uint32_t c : chain(fat, dirCluster)) runs.push_back({clusterAt(c), boot_.clusterBytes});
    std::vector<Slot> out;
    std::string buffer;
    for (auto [at, bytes] : runs) {
        buffer.resize(bytes);
        if (!dev_.read(at, buffer.data(), bytes)) return std::nullopt;
        for (std::uint64_t i = 0; i + 32 <= bytes; i += 32) {
            Slot s;
            s.at = at + i;
            std::memcpy(s.bytes, buffer.data() + i, 32);
            out.push_back(s);
        }
    }
    return out;
}

FatVolume::Found FatVolume::walk(const std::string& fat, const DrivePath& path, std::size_t count) {
    Found here;
    here.kind = EntryKind::Directory;
    here.attributes = kDirectory;
    for (std::size_t i = 0; i < count; ++i) {
        if (here.kind != EntryKind::Directory) return {};
        const auto want = shortName(path[i]);
        if (!want) return {};
        const auto all = slots(fat, here.firstCluster);
        if (!all) return {};
        Found next;
        for (const Slot& s : *all) {
            if (s.bytes[0] == 0x00) break;
            if (!live(s.bytes) ||
                foldShortName(s.bytes) != foldShortName(reinterpret_cast<const unsigned char*>(want->data())))
                continue;
            next.kind = s.bytes[11] & kDirectory ? EntryKind::Directory : EntryKind::File;
            next.name = shortNameText(s.bytes);
            next.entryAt = s.at;
            next.attributes = s.bytes[11];
            next.firstCluster = u16(s.bytes + 26);
            next.size = u32(s.bytes + 28);
            break;
        }
        if (next.kind == EntryKind::Missing) return {};
        // A subdirectory whose first cluster is 0 would read as the root.
        if (next.kind == EntryKind::Directory && !valid(next.firstCluster)) return {};
        here = next;
    }
    return here;
}

FatVolume::Found FatVolume::find(const DrivePath& path) {
    std::string fat;
    if (!path.empty() && !loadFat(0, fat)) return {};
    return walk(fat, path, path.size());
}

std::optional<std::vector<std::uint32_t>> FatVolume::clustersOf(const Found& file) {
    if (file.kind != EntryKind::File) return std::nullopt;
    if (file.size == 0) return std::vector<std::uint32_t>();
    std::string fat;
    if (!loadFat(0, fat)) return std::nullopt;
    auto clusters = chain(fat, file.firstCluster);
    // A size its chain cannot hold is a broken entry, not a request for memory.
    const std::uint64_t need = (file.size + boot_.clusterBytes - 1) / boot_.clusterBytes;
    if (clusters.size() < need) return std::nullopt;
    clusters.resize(need);
    return clusters;
}

bool FatVolume::readCluster(std::uint32_t cluster, std::uint64_t offset, char* data, std::size_t n) {
    return valid(cluster) && offset <= boot_.clusterBytes && n <= boot_.clusterBytes - offset &&
           dev_.read(clusterAt(cluster) + offset, data, n);
}

std::optional<std::string> FatVolume::read(const Found& file) {
    const auto clusters = clustersOf(file);
    if (!clusters) return std::nullopt;
    std::string out(file.size, '\0');
    for (std::size_t i = 0; i < clusters->size(); ++i) {
        const std::uint64_t from = i * boot_.clusterBytes;
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(boot_.clusterBytes, file.size - from));
        if (!readCluster((*clusters)[i], 0, out.data() + from, part)) return std::nullopt;
    }
    return out;
}

bool FatVolume::writeFatChanges(const std::string& before, const std::string& after) {
    // The first FAT wholly before the second; in each, one write per 512
    // bytes that changed, from its first changed byte to its last.
    constexpr std::size_t kPiece = 512;
    for (std::uint32_t copy = 0; copy < boot_.fats; ++copy) {
        const std::uint64_t base = boot_.fatStart + copy * boot_.fatBytes;
        for (std::size_t piece = 0; piece < after.size(); piece += kPiece) {
            const std::size_t end = std::min(after.size(), piece + kPiece);
            std::size_t from = end, to = piece;
            for (std::size_t i = piece; i < end; ++i)
                if (before[i] != after[i]) from = std::min(from, i), to = i + 1;
            if (from < to && !dev_.write(base + from, after.data() + from, to - from)) return false;
        }
    }
    return true;
}

ReplaceOutcome FatVolume::replace(const DrivePath& path, const std::string& content, std::uint16_t time,
                                  std::uint16_t date, const std::function<bool()>& stop) {
    using R = ReplaceOutcome;
    auto stopped = [&] { return stop && stop(); };
    if (path.empty()) return R::CreationError;
    if (!dev_.beginWrite()) return R::CreationError;
    struct Release {
        BlockDevice& d;
        ~Release() { d.endWrite(); }
    } release{dev_};

    // Everything is read again under the lock: another process may have
    // written the image since it was opened.
    std::string error;
    const auto now = readBootRecord(dev_, error);
    if (!now || !(*now == boot_)) return R::CreationError;
    std::string fat;
    if (!loadFat(0, fat)) return R::CreationError;
    for (std::uint32_t copy = 1; copy < boot_.fats; ++copy) {
        std::string other;
        if (!loadFat(static_cast<int>(copy), other) || other != fat) return R::CreationError;
    }
    const Found parent = walk(fat, path, path.size() - 1);
    const auto want = shortName(path.back());
    if (parent.kind != EntryKind::Directory || !want) return R::CreationError;
    const auto all = slots(fat, parent.firstCluster);
    if (!all) return R::CreationError;
    const auto wanted = foldShortName(reinterpret_cast<const unsigned char*>(want->data()));
    std::optional<std::size_t> old, end;
    for (std::size_t i = 0; i < all->size(); ++i) {
        const unsigned char* e = (*all)[i].bytes;
        if (e[0] == 0x00) {
            end = i;
            break;
        }
        if (live(e) && foldShortName(e) == wanted) {
            old = i;
            break;
        }
    }
    if (old) {
        const unsigned char attributes = (*all)[*old].bytes[11];
        if (attributes & (kDirectory | kReadOnly)) return R::CreationError;
    } else if (end) {
        // A new entry goes into the end marker's slot; DOS takes all after
        // it as free, so the slot after must be free too.
        if (*end + 1 < all->size() && (*all)[*end + 1].bytes[0] != 0x00) return R::CreationError;
    } else if (parent.firstCluster == 0) {
        return R::CreationError;  // a full root directory cannot grow
    }
    // A full subdirectory grows by a zeroed cluster, which the new entry's
    // chain brings in with it: until the commit it only adds free slots.
    const bool grow = !old && !end;

    // Free clusters outside the old chain (which stays allocated until the
    // commit) and the directory's own (which a damaged FAT may call free);
    // on FAT12 those whose entry lies within one host sector first, so that
    // no entry of the new chain is half written.
    std::vector<bool> taken(boot_.clusters + 2);
    for (std::uint32_t c : chain(fat, parent.firstCluster)) taken[c] = true;
    if (old)
        for (std::uint32_t c : chain(fat, u16((*all)[*old].bytes + 26))) taken[c] = true;
    const std::uint64_t need = (content.size() + boot_.clusterBytes - 1) / boot_.clusterBytes + (grow ? 1 : 0);
    std::vector<std::uint32_t> fresh;
    for (int pass = 0; pass < 2 && fresh.size() < need; ++pass)
        for (std::uint32_t c = 2; c < boot_.clusters + 2 && fresh.size() < need; ++c) {
            const bool straddles = boot_.fatBits == 12 && (boot_.fatStart + c + c / 2) % 512 == 511;
            if (entry(fat, c) == 0 && !taken[c] && straddles == (pass == 1)) fresh.push_back(c);
        }
    if (fresh.size() < need) return R::DiskFull;
    std::sort(fresh.begin(), fresh.end());
    std::uint32_t added = 0;  // the directory's new cluster
    if (grow) {
        added = fresh.back();
        fresh.pop_back();
    }

    // 1. The data, into clusters nothing refers to yet.
    std::string buffer(boot_.clusterBytes, '\0');
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        const std::size_t from = i * boot_.clusterBytes;
        const std::size_t part = std::min<std::size_t>(boot_.clusterBytes, content.size() - from);
        std::fill(buffer.begin(), buffer.end(), '\0');
        std::memcpy(buffer.data(), content.data() + from, part);
        if (stopped() || !dev_.write(clusterAt(fresh[i]), buffer.data(), buffer.size())) return R::CreationError;
    }
    if (grow) {
        std::fill(buffer.begin(), buffer.end(), '\0');
        if (!dev_.write(clusterAt(added), buffer.data(), buffer.size())) return R::CreationError;
    }
    if ((grow || !fresh.empty()) && !dev_.flush()) return R::CreationError;
    if (stopped()) return R::CreationError;

    // 2. The new chain, a lost chain until the commit.
    std::string chained = fat;
    for (std::size_t i = 0; i < fresh.size(); ++i)
        setEntry(chained, fresh[i], i + 1 < fresh.size() ? fresh[i + 1] : endOfChain());
    if (grow) {
        setEntry(chained, chain(fat, parent.firstCluster).back(), added);
        setEntry(chained, added, endOfChain());
    }
    if ((grow || !fresh.empty()) && (!writeFatChanges(fat, chained) || !dev_.flush())) return R::CreationError;
    if (stopped()) {
        if (writeFatChanges(chained, fat)) dev_.flush();
        return R::CreationError;
    }

    // 3. The commit: one write inside one entry.
    const std::uint32_t first = fresh.empty() ? 0 : fresh.front();
    std::vector<std::uint32_t> oldChain;
    if (old) {
        Slot s = (*all)[*old];
        oldChain = chain(fat, u16(s.bytes + 26));
        put16(s.bytes + 22, time);
        put16(s.bytes + 24, date);
        put16(s.bytes + 26, first);
        put32(s.bytes + 28, static_cast<std::uint32_t>(content.size()));
        // The archive bit rides in the same write when it has to be set.
        const int from = s.bytes[11] & kArchive ? 22 : 11;
        s.bytes[11] |= kArchive;
        if (!dev_.write(s.at + from, s.bytes + from, 32 - from) || !dev_.flush()) return R::CreationError;
    } else {
        Slot s{grow ? clusterAt(added) : (*all)[*end].at, {}};
        std::memcpy(s.bytes, want->data(), 11);
        s.bytes[11] = kArchive;
        put16(s.bytes + 22, time);
        put16(s.bytes + 24, date);
        put16(s.bytes + 26, first);
        put32(s.bytes + 28, static_cast<std::uint32_t>(content.size()));
        // Still an end marker while byte 0 is zero; byte 0 alone makes it a file.
        if (!dev_.write(s.at + 1, s.bytes + 1, 31) || !dev_.flush()) return R::CreationError;
        if (!dev_.write(s.at, s.bytes, 1) || !dev_.flush()) return R::CreationError;
    }

    // 4. The old chain freed; a crash before this leaves only lost clusters.
    // The new chain never takes a cluster of the old one, so all of it goes.
    std::string freed = chained;
    for (std::uint32_t c : oldChain) setEntry(freed, c, 0);
    if (freed != chained) {
        writeFatChanges(chained, freed);
        dev_.flush();
    }
    return R::Copied;
}

}  // namespace vexa::image
