/*
 * Answers lookups on a FAT volume by following paths from the root, reading folders and file
 * chains, and running the disk check. Lookups share lookupFat_ and directories_, and
 * keepIfUnchanged has to run before either is used, because it drops them when the medium's stamp
 * has changed. walk turns a path into a Found, whose first cluster and size lead clustersOf to the
 * chain and read to the bytes. Read errors show in the Fat's failed(), so methods such as list and
 * survey ask it after their reads.
 */
#include "machine/dos/image/fat_volume.h"

#include <algorithm>
#include <cstring>

#include "machine/dos/dos_names.h"
#include "machine/dos/image/fat_check.h"
#include "machine/dos/image/fat_directory.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

using Entry = DirectoryEntry;

// What lookups keep of folders, at most, before they start again.
constexpr std::size_t kKeptBytes = 16 << 20;

}  // namespace

FatVolume::FatVolume(BlockDevice& volume, const BootRecord& boot)
    : dev_(volume),
      boot_(boot),
      directories_(std::make_unique<DirectoryCache>(volume, boot_)),
      lookupFat_(volume, boot_) {}

// Defined here, where DirectoryCache is complete: the header only declares it, and unique_ptr
// needs the whole type to delete it.
FatVolume::~FatVolume() = default;

std::unique_ptr<FatVolume> FatVolume::open(BlockDevice& volume, std::string& error) {
    auto boot = readBootRecord(volume, error);
    if (!boot) return nullptr;
    return std::unique_ptr<FatVolume>(new FatVolume(volume, *boot));
}

void FatVolume::forget() {
    lookupFat_.forget();
    directories_->forget();
    kept_.reset();
}

void FatVolume::keepIfUnchanged() {
    // The stamp is taken before the lookup reads anything, so a change made during the lookup
    // still shows as a different stamp at the next one.
    const std::optional<ChangeStamp> now = dev_.stamp();
    // A failed read is never kept: the next lookup tries again. Nor are
    // more folders than a few big ones hold.
    const std::size_t held = directories_->held();
    if (held > kKeptBytes) directories_->clear();
    // The first lookup has no kept_ and starts from nothing, as does every lookup on a medium that
    // gives no stamp. forget() also resets kept_, so the new stamp has to be stored after it.
    if (!now || !kept_ || *now != *kept_ || lookupFat_.failed() || held > kKeptBytes) forget();
    kept_ = now;
}

// Starts at the root, cluster 0, and makes each folder found the place to seek the next name: for
// A\B.TXT, A is sought in the root and B.TXT from A's first cluster. A count of 0 gives the root
// itself, a count below path.size() a parent folder. Any failure gives a default Found, kind
// Missing.
FatVolume::Found FatVolume::walk(Fat& fat, const DrivePath& path, std::size_t count) {
    Found here;
    here.kind = EntryKind::Directory;
    here.attributes = Entry::kDirectory;
    for (std::size_t i = 0; i < count; ++i) {
        if (here.kind != EntryKind::Directory) return {};
        const auto want = shortName(path[i]);
        if (!want) return {};
        Directory& d = directories_->directory(fat, here.firstCluster);
        Entry wanted;
        std::memcpy(wanted.raw.data(), want->data(), want->size());
        const auto at = directories_->locate(d, wanted.folded());
        if (!at || fat.failed()) return {};
        const Entry& e = at->entry;
        Found next;
        next.kind = e.directory() ? EntryKind::Directory : EntryKind::File;
        next.name = e.displayName();
        next.entryAt = at->at;
        next.attributes = e.attributes();
        next.firstCluster = firstOf(e, boot_);
        next.size = e.size();
        // A subdirectory whose first cluster is 0 would read as the root.
        if (next.kind == EntryKind::Directory && !boot_.valid(next.firstCluster)) return {};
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
    if (!lookupFat_.whole() && !lookupFat_.load(0)) return std::nullopt;
    return lookupFat_.countFree();
}

Bytes FatVolume::label() {
    auto trimmed = [](Bytes b) {
        // A field of blanks alone gives npos, and npos + 1 wraps to 0, so everything is erased;
        // "DISK" padded to 11 gives 3 + 1 = 4 and keeps four characters.
        b.erase(b.find_last_not_of(' ') + 1);
        return b;
    };
    keepIfUnchanged();
    Directory& root = directories_->directory(lookupFat_, 0);
    const std::size_t live =
        directories_->readWhole(root) && !lookupFat_.failed() ? (root.end ? *root.end : root.count()) : 0;
    for (std::size_t i = 0; i < live; ++i) {
        const DirectoryEntry e = root.entry(i);
        // Long-name entries carry the label bit together with others, so the masked bits must
        // equal kLabel exactly; testing that bit alone would take a piece of a long name for the
        // label.
        if (e.raw[0] != 0xE5 && (e.attributes() & DirectoryEntry::kLongName) == DirectoryEntry::kLabel)
            return trimmed(Bytes(reinterpret_cast<const char*>(e.raw.data()), 11));
    }
    // The extended boot record's label, where its signature says it has one.
    const bool fat32 = boot_.fatBits == 32;
    const std::size_t signature = fat32 ? std::size_t{Fat32Field::Signature} : std::size_t{Fat16Field::Signature};
    const std::size_t at = fat32 ? std::size_t{Fat32Field::Label} : std::size_t{Fat16Field::Label};
    unsigned char boot[Fat32Field::FileSystem];
    if (dev_.read(0, boot, sizeof boot) && boot[signature] == kExtendedBoot) {
        Bytes l = trimmed(Bytes(reinterpret_cast<const char*>(boot + at), 11));
        if (l != "NO NAME") return l;
    }
    return {};
}

std::vector<FatVolume::Found> FatVolume::list(const DrivePath& path) {
    keepIfUnchanged();
    const Found folder = walk(lookupFat_, path, path.size());
    if (folder.kind != EntryKind::Directory) return {};
    Directory& d = directories_->directory(lookupFat_, folder.firstCluster);
    if (!directories_->readWhole(d) || lookupFat_.failed()) return {};
    std::vector<Found> entries;
    for (std::size_t i = 0; i < (d.end ? *d.end : d.count()); ++i) {
        const Entry e = d.entry(i);
        if (!e.live()) continue;
        Found f;
        f.kind = e.directory() ? EntryKind::Directory : EntryKind::File;
        f.name = e.displayName();
        f.entryAt = d.entryAt(i, boot_.clusterBytes);
        f.attributes = e.attributes();
        f.firstCluster = firstOf(e, boot_);
        f.size = e.size();
        f.time = static_cast<std::uint16_t>(u16(&e.raw[Entry::Time]));
        f.date = static_cast<std::uint16_t>(u16(&e.raw[Entry::Date]));
        entries.push_back(f);
    }
    return entries;
}

// Names are folded once, then compared with the live entries in a single scan. wanted, at and
// found run parallel to files, so a name with no 8.3 form keeps its place as nullopt and is
// answered false.
FatVolume::Survey FatVolume::survey(const DrivePath& path, const std::vector<Bytes>& files) {
    keepIfUnchanged();
    // A folder that is not there, or cannot be read wholly, tells nothing,
    // as its listing would.
    const Survey nothing{{}, std::vector<bool>(files.size(), false)};
    const Found folder = walk(lookupFat_, path, path.size());
    if (folder.kind != EntryKind::Directory) return nothing;
    std::vector<std::optional<ShortName>> wanted;
    for (const Bytes& f : files) {
        const auto name = shortName(f);
        Entry e;
        if (name) std::memcpy(e.raw.data(), name->data(), name->size());
        wanted.push_back(name ? std::optional<ShortName>(e.folded()) : std::nullopt);
    }
    Survey s;
    std::vector<std::optional<std::size_t>> at(files.size());
    std::vector<Entry> found(files.size());
    const bool read = directories_->scan(
        lookupFat_, folder.firstCluster, scratch_,
        [&](std::size_t index, const Entry& e) {
            if (!e.live()) return true;
            if (e.directory()) {
                Found f;
                f.kind = EntryKind::Directory;
                f.name = e.displayName();
                f.attributes = e.attributes();
                f.firstCluster = firstOf(e, boot_);
                // A subdirectory whose first cluster is 0 would read as the root.
                if (boot_.valid(f.firstCluster)) s.folders.push_back(std::move(f));
                return true;
            }
            // There is no break after a match, as files may hold the same name twice; of two
            // entries with one name, the first in the folder wins.
            for (std::size_t i = 0; i < wanted.size(); ++i)
                if (wanted[i] && !at[i] && e.named(*wanted[i])) at[i] = index, found[i] = e;
            return true;
        },
        true);
    if (!read || lookupFat_.failed()) return nothing;
    // What the pass found of the names, for the lookups that follow it.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        s.files.push_back(at[i].has_value());
        if (wanted[i]) directories_->remember(lookupFat_, folder.firstCluster, *wanted[i], at[i], found[i]);
    }
    return s;
}

std::vector<std::uint32_t> FatVolume::folderChain(const DrivePath& path) {
    keepIfUnchanged();
    const Found folder = walk(lookupFat_, path, path.size());
    if (folder.kind != EntryKind::Directory) return {};
    const Directory& d = directories_->directory(lookupFat_, folder.firstCluster);
    return d.root ? std::vector<std::uint32_t>{0} : d.clusters;
}

std::optional<std::vector<std::uint32_t>> FatVolume::clustersOf(const Found& file) {
    if (file.kind != EntryKind::File) return std::nullopt;
    if (file.size == 0) return std::vector<std::uint32_t>();
    keepIfUnchanged();
    // A size its chain cannot hold is a broken entry, not a request for memory.
    const std::uint64_t need = (file.size + boot_.clusterBytes - 1) / boot_.clusterBytes;
    auto clusters = lookupFat_.chain(file.firstCluster);
    if (lookupFat_.failed() || clusters.size() < need) return std::nullopt;
    // Drops clusters beyond the size: 2500 bytes in clusters of 1024 need (2500 + 1023) / 1024 =
    // 3, so a chain of 5 is cut to 3. After the test above this cannot grow the list.
    clusters.resize(need);
    return clusters;
}

bool FatVolume::readClusters(std::uint32_t cluster, std::uint64_t offset, char* data, std::size_t n) {
    if (!boot_.valid(cluster)) return false;
    // Data clusters are numbered from 2, so the last is clusters + 1: with 100 clusters, cluster
    // 100 has 100 + 2 - 100 = 2 left, itself and 101.
    const std::uint64_t room = static_cast<std::uint64_t>(boot_.clusters + 2 - cluster) * boot_.clusterBytes;
    // offset is compared first so that room - offset cannot wrap; the sum offset + n, which could,
    // is not formed.
    return offset <= room && n <= room - offset && dev_.read(boot_.clusterAt(cluster) + offset, data, n);
}

std::optional<std::string> FatVolume::read(const Found& file) {
    const auto clusters = clustersOf(file);
    if (!clusters) return std::nullopt;
    std::string out(file.size, '\0');
    for (std::size_t i = 0; i < clusters->size(); ++i) {
        const std::uint64_t from = i * boot_.clusterBytes;
        // The last cluster is read only as far as the size: 2500 bytes at 1024 a cluster give
        // parts of 1024, 1024 and 452. from stays below file.size, since clustersOf returns no
        // more clusters than the size needs.
        const std::size_t part =
            static_cast<std::size_t>(std::min<std::uint64_t>(boot_.clusterBytes, file.size - from));
        if (!readClusters((*clusters)[i], 0, out.data() + from, part)) return std::nullopt;
    }
    return out;
}

std::string FatVolume::damage() {
    keepIfUnchanged();
    std::string why = checkVolume(boot_, lookupFat_, *directories_, scratch_);
    // Asked after the check, since a read may fail during it; whatever was found from an
    // unreadable table is then discarded.
    return lookupFat_.failed() ? "its FAT cannot be read" : why;
}

std::optional<VolumeReport> FatVolume::report() {
    // Read again through a FAT of its own, and forgotten after: what
    // lookups keep is never relied on.
    forget();
    Fat fat(dev_, boot_);
    std::optional<VolumeReport> r;
    if (fat.load(0)) r = reportVolume(boot_, fat, *directories_, scratch_);
    // Runs when the load failed too. Folders read for the report came through the local fat, which
    // ends with this call, so the next lookup has to read its own.
    forget();
    return r;
}

ReplaceOutcome FatVolume::fail(ReplaceOutcome outcome, std::string why) {
    failure_ = std::move(why);
    return outcome;
}

ReplaceOutcome FatVolume::failedWrite() {
    const std::string why = dev_.failureReason();
    return fail(ReplaceOutcome::CreationError, why.empty() ? "the image cannot be written" : why);
}

}  // namespace vexa::image
