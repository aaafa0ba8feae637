#include "machine/dos/image/fat_directory.h"

#include <algorithm>
#include <cstring>

#include "machine/dos/image/block_device.h"
#include "machine/dos/image/fat_table.h"

namespace vexa::image {

namespace {

using Entry = DirectoryEntry;

// A directory is read in runs of at most this many bytes.
constexpr std::size_t kRunBytes = 256 * 1024;

// Whether the raw entry names a folder, a first cluster or a size (which
// its chain must hold).
bool holdsClusters(const unsigned char* raw, const BootRecord& boot) {
    return (raw[Entry::Attributes] & Entry::kDirectory) || raw[Entry::FirstCluster] || raw[Entry::FirstCluster + 1] ||
           (boot.fatBits == 32 && (raw[Entry::FirstClusterHigh] || raw[Entry::FirstClusterHigh + 1])) ||
           raw[Entry::Size] || raw[Entry::Size + 1] || raw[Entry::Size + 2] || raw[Entry::Size + 3];
}

// A name's first byte as DOS compares it: 0x05 stands for 0xE5, ASCII
// letters in upper case.
unsigned char foldFirst(unsigned char b) {
    if (b == 0x05) return 0xE5;
    return b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 'a' + 'A') : b;
}

}  // namespace

bool DirectoryEntry::live() const {
    const unsigned char first = raw[Name];
    return first != 0x00 && first != 0xE5 && first != '.' && (raw[Attributes] & kLongName) != kLongName &&
           !(raw[Attributes] & kLabel);
}

ShortName DirectoryEntry::folded() const { return foldShortName(&raw[Name]); }

unsigned char DirectoryEntry::foldedFirst() const { return foldFirst(raw[Name]); }

bool DirectoryEntry::named(const ShortName& folded) const {
    return foldedFirst() == static_cast<unsigned char>(folded[0]) && live() && this->folded() == folded;
}

Bytes DirectoryEntry::displayName() const { return shortNameText(&raw[Name]); }

void DirectoryEntry::setContent(std::uint32_t first, std::uint32_t size, std::uint16_t time, std::uint16_t date) {
    put16(&raw[Time], time);
    put16(&raw[Date], date);
    put16(&raw[FirstCluster], first);
    put32(&raw[Size], size);
}

std::string newFolderCluster(const BootRecord& boot, std::uint32_t self, std::uint32_t parent, std::uint16_t time,
                             std::uint16_t date) {
    std::string content(boot.clusterBytes, '\0');
    for (int i = 0; i < 2; ++i) {
        Entry e;
        std::memset(e.raw.data(), ' ', 11);
        e.raw[0] = '.';
        if (i == 1) e.raw[1] = '.';
        e.raw[Entry::Attributes] = Entry::kDirectory;
        const std::uint32_t cluster = i == 0 ? self : parent;
        e.setContent(cluster, 0, time, date);
        if (boot.fatBits == 32) put16(&e.raw[Entry::FirstClusterHigh], cluster >> 16);
        std::memcpy(content.data() + i * Entry::Length, e.raw.data(), Entry::Length);
    }
    return content;
}

DirectoryEntry Directory::entry(std::size_t i) const {
    Entry e;
    std::memcpy(e.raw.data(), bytes.data() + i * Entry::Length, Entry::Length);
    return e;
}

std::uint64_t Directory::entryAt(std::size_t i, std::uint64_t clusterBytes) const {
    const std::uint64_t at = static_cast<std::uint64_t>(i) * Entry::Length;
    if (clusterAt.size() == 1) return clusterAt[0] + at;  // the root, or one cluster
    return clusterAt[at / clusterBytes] + at % clusterBytes;
}

std::vector<std::size_t> longNameParts(const Directory& d, std::size_t i) {
    const Entry e = d.entry(i);
    unsigned char sum = 0;
    for (std::size_t k = 0; k < 11; ++k) sum = static_cast<unsigned char>(((sum & 1) << 7) + (sum >> 1) + e.raw[k]);
    // A part: the long-name attribute, its order in byte 0 (0x40 on the
    // last part, which comes first), the checksum in byte 13.
    std::vector<std::size_t> parts;
    for (std::size_t j = i; j-- > 0;) {
        const Entry part = d.entry(j);
        if (part.attributes() != Entry::kLongName || part.raw[0] == 0xE5 || part.raw[13] != sum) break;
        parts.push_back(j);
        if (part.raw[0] & 0x40) break;
    }
    return parts;
}

Directory& DirectoryCache::directory(Fat& fat, std::uint32_t first) {
    Directory& d = directories_[first];
    if (d.open) return d;
    d.open = true;
    d.first = first;
    d.root = first == 0 && boot_.fatBits != 32;
    if (!d.root) {
        // The chain as far as kMaxEntries reach, never round a loop.
        const std::uint64_t perCluster = boot_.clusterBytes / Entry::Length;
        d.clusters = fat.chain(chainStart(first, boot_), (kMaxEntries + perCluster - 1) / perCluster);
        // Room for all of it, so that reading on never moves what was read.
        d.bytes.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(d.clusters.size() * boot_.clusterBytes, kMaxEntries * Entry::Length)));
    }
    return d;
}

bool DirectoryCache::readMore(Directory& d, bool& failed, bool past) {
    const std::size_t filled = d.bytes.size();
    if (d.all || (d.whole && !past)) return false;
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
        return d.whole = d.all = true;
    }
    // A run of neighbouring clusters, longer each time: most folders are
    // read in one small read, a big one in few.
    const std::size_t i = d.clusterAt.size();
    if (i >= d.clusters.size()) return d.whole = d.all = true, false;
    const std::uint64_t want = std::clamp<std::uint64_t>(filled, 16 * 1024, kRunBytes);
    const std::size_t j = runEnd(d.clusters, i, want, boot_.clusterBytes);
    std::size_t n = (j - i) * boot_.clusterBytes;
    if (filled + n > kMaxEntries * Entry::Length) n = kMaxEntries * Entry::Length - filled;
    if (!readInto(boot_.clusterAt(d.clusters[i]), n)) return false;
    for (std::size_t k = i; k < j; ++k) d.clusterAt.push_back(boot_.clusterAt(d.clusters[k]));
    // Enough: the end marker and the entry after it, or as many entries as DOS allows.
    const std::size_t count = d.count();
    if (j == d.clusters.size() || count >= kMaxEntries) d.all = true;
    if (d.all || (d.end && *d.end + 1 < count)) d.whole = true;
    return true;
}

bool DirectoryCache::readWhole(Directory& d) {
    bool failed = false;
    while (readMore(d, failed)) {}
    return !failed;
}

bool DirectoryCache::readOn(Directory& d, std::size_t count) {
    bool failed = false;
    while (d.count() < count && readMore(d, failed, true)) {}
    return !failed;
}

namespace {

// Whether the entry at `raw` is the live one of that folded name.
bool named(const unsigned char* raw, const ShortName& folded) {
    // Most entries are told from the name by their first byte alone.
    if (foldFirst(raw[0]) != static_cast<unsigned char>(folded[0])) return false;
    DirectoryEntry e;
    std::memcpy(e.raw.data(), raw, DirectoryEntry::Length);
    return e.named(folded);
}

// Entries read and kept before locate reads on without keeping them.
constexpr std::size_t kLocateKept = 64 * 1024;

}  // namespace

std::optional<std::size_t> DirectoryCache::searchHeld(Directory& d, const ShortName& folded, std::size_t most,
                                                      std::size_t& i, bool& failed) {
    for (i = 0;; ++i) {
        if (d.end && i >= *d.end) return std::nullopt;
        while (i >= d.count())
            if (d.bytes.size() >= most || !readMore(d, failed)) return std::nullopt;
        if (named(reinterpret_cast<const unsigned char*>(d.bytes.data() + i * Entry::Length), folded)) return i;
    }
}

std::optional<std::size_t> DirectoryCache::lookup(Directory& d, const ShortName& folded) {
    std::size_t i = 0;
    bool failed = false;
    return searchHeld(d, folded, SIZE_MAX, i, failed);
}

void DirectoryCache::remember(Fat& fat, std::uint32_t first, const ShortName& folded,
                              std::optional<std::size_t> index, const DirectoryEntry& entry) {
    const Directory& d = directory(fat, first);
    std::optional<Located> found;
    if (index) {
        const std::uint64_t at = static_cast<std::uint64_t>(*index) * Entry::Length;
        if (d.root) found = Located{entry, boot_.rootStart + at};
        else if (at / boot_.clusterBytes < d.clusters.size())
            found = Located{entry, boot_.clusterAt(d.clusters[at / boot_.clusterBytes]) + at % boot_.clusterBytes};
        else return;
    }
    known_[{first, folded}] = found;
}

std::optional<DirectoryCache::Located> DirectoryCache::locate(Directory& d, const ShortName& folded) {
    if (const auto k = known_.find({d.first, folded}); k != known_.end()) return k->second;
    std::size_t i = 0;
    bool failed = false;
    if (const auto at = searchHeld(d, folded, kLocateKept, i, failed))
        return Located{d.entry(*at), d.entryAt(*at, boot_.clusterBytes)};
    if (failed || d.whole || d.root || (d.end && i >= *d.end)) return std::nullopt;
    // The entries past those held: first what earlier passes noted of them,
    // each entry's first byte, so that only those that start as the name
    // does are read again.
    const std::uint64_t cluster = boot_.clusterBytes;
    auto placeOf = [&](std::size_t index) {
        const std::uint64_t at = std::uint64_t{index} * Entry::Length;
        return boot_.clusterAt(d.clusters[at / cluster]) + at % cluster;
    };
    if (d.initialsFrom != i) d.initials.clear(), d.initialsFrom = i, d.initialsEnd = false;
    const auto want = static_cast<char>(folded[0]);
    for (std::size_t k = 0; k < d.initials.size(); ++k) {
        if (d.initials[k] != want) continue;
        Located found;
        found.at = placeOf(i + k);
        if (!dev_.read(found.at, found.entry.raw.data(), Entry::Length)) return std::nullopt;
        if (found.entry.named(folded)) return found;
    }
    if (d.initialsEnd) return std::nullopt;
    // Then on from where the notes end, through one buffer.
    if (passing_.size() < std::max<std::uint64_t>(kLocateKept, cluster))
        passing_.resize(std::max<std::uint64_t>(kLocateKept, cluster));
    d.initials.reserve(kMaxEntries - std::min(kMaxEntries, d.initialsFrom));
    i += d.initials.size();
    std::size_t skip = static_cast<std::size_t>(std::uint64_t{i} * Entry::Length % cluster);
    for (std::size_t k = static_cast<std::size_t>(std::uint64_t{i} * Entry::Length / cluster);
         k < d.clusters.size() && i < kMaxEntries;) {
        const std::size_t j = runEnd(d.clusters, k, passing_.size(), cluster);
        const std::size_t n = (j - k) * cluster;
        if (!dev_.read(boot_.clusterAt(d.clusters[k]), passing_.data(), n)) return std::nullopt;
        for (std::size_t at = skip; at < n && i < kMaxEntries; at += Entry::Length, ++i) {
            const auto* raw = reinterpret_cast<const unsigned char*>(passing_.data() + at);
            if (raw[0] == 0) {  // the end marker
                d.initialsEnd = true;
                return std::nullopt;
            }
            d.initials.push_back(static_cast<char>(foldFirst(raw[0])));
            if (!named(raw, folded)) continue;
            Located found;
            std::memcpy(found.entry.raw.data(), raw, Entry::Length);
            found.at = placeOf(i);
            return found;
        }
        skip = 0;
        k = j;
    }
    d.initialsEnd = true;
    return std::nullopt;
}

bool DirectoryCache::scan(Fat& fat, std::uint32_t first, std::string& buffer, const Each& each, bool every) {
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
            if (!every && !holdsClusters(raw, boot_)) continue;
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
        const std::size_t j = runEnd(d.clusters, i, buffer.size(), boot_.clusterBytes);
        const std::size_t n = (j - i) * boot_.clusterBytes;
        if (!dev_.read(boot_.clusterAt(d.clusters[i]), buffer.data(), n)) return false;
        if (!entries(n)) return true;
        i = j;
    }
    return true;
}

DirectoryEntry DirectoryCache::entryOf(Fat& fat, std::uint32_t first, std::size_t index) {
    const Directory& d = directory(fat, first);
    const std::uint64_t at = static_cast<std::uint64_t>(index) * Entry::Length;
    Entry e;
    if (d.root) dev_.read(boot_.rootStart + at, e.raw.data(), Entry::Length);
    else if (at / boot_.clusterBytes < d.clusters.size())
        dev_.read(boot_.clusterAt(d.clusters[at / boot_.clusterBytes]) + at % boot_.clusterBytes, e.raw.data(),
                  Entry::Length);
    return e;
}

std::size_t DirectoryCache::held() const {
    std::size_t held = 0;
    for (const auto& [first, d] : directories_) held += d.bytes.size();
    return held;
}

void DirectoryCache::forget() {
    known_.clear();
    for (auto& [first, d] : directories_) {
        d.clusters.clear();
        d.clusterAt.clear();
        d.bytes.clear();
        d.end.reset();
        d.open = d.whole = d.all = false;
        d.initials.clear();
        d.initialsFrom = 0;
        d.initialsEnd = false;
    }
}

}  // namespace vexa::image
