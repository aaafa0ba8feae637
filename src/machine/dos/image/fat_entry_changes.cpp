#include "machine/dos/image/fat_volume.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "machine/dos/image/fat_directory.h"

// The changes of one entry and nothing more: a file or an empty folder
// removed, an entry renamed. Each under the image's write lock, after the
// same checks as every write, in its flushed order.
namespace vexa::image {

namespace {

using Entry = DirectoryEntry;

constexpr unsigned char kDeleted = 0xE5;
// Byte 12 of an entry: the case later systems show its name and extension
// in, which a name given anew does not keep.
constexpr std::size_t kCaseFlags = 12;
constexpr unsigned char kLowerCase = 0x18;

// The entries from the first of `parts` (entry `i`'s long name, back from
// it) to entry `i`, as they are, each of the long name's marked deleted.
std::pair<std::size_t, std::string> withLongNameDeleted(const Directory& d, std::size_t i,
                                                        const std::vector<std::size_t>& parts) {
    const std::size_t from = parts.empty() ? i : parts.back();
    std::string bytes = d.bytes.substr(from * Entry::Length, (i + 1 - from) * Entry::Length);
    for (std::size_t k = 0; k + 1 < i + 1 - from; ++k) bytes[k * Entry::Length] = static_cast<char>(kDeleted);
    return {from, bytes};
}

}  // namespace

ReplaceOutcome FatVolume::changeEntry(const DrivePath& path, const EntryChange& change) {
    using R = ReplaceOutcome;
    const WriteLock lock(dev_);
    if (!lock) return failedWrite();
    Fat fat(dev_, boot_);
    if (auto r = prepare(fat)) return *r;
    const Found parent = walk(fat, path, path.size() - 1);
    if (parent.kind != EntryKind::Directory) return fail(R::CreationError, "its folder does not exist");
    Directory& d = directories_->directory(fat, parent.firstCluster);
    if (!directories_->readWhole(d)) return fail(R::CreationError, "the folder cannot be read");
    const auto want = shortName(path.back());
    Entry wanted;
    if (want) std::memcpy(wanted.raw.data(), want->data(), want->size());
    const auto at = want ? directories_->lookup(d, wanted.folded()) : std::nullopt;
    if (!at) return fail(R::CreationError, "there is nothing of that name");
    return change(fat, d, *at);
}

bool FatVolume::writeEntries(const Directory& folder, std::size_t from, const std::string& bytes) {
    // Runs of entries that lie one after another on the volume (a folder's
    // clusters need not).
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = std::min(bytes.size(), at + Entry::Length);
        const std::uint64_t start = folder.entryAt(from + at / Entry::Length, boot_.clusterBytes);
        while (end < bytes.size() && folder.entryAt(from + end / Entry::Length, boot_.clusterBytes) == start + end - at)
            end = std::min(bytes.size(), end + Entry::Length);
        if (!dev_.write(start, bytes.data() + at, end - at)) return false;
        at = end;
    }
    return true;
}

ReplaceOutcome FatVolume::remove(const DrivePath& path, bool folder) {
    using R = ReplaceOutcome;
    failure_.clear();
    if (path.empty()) return fail(R::CreationError, "the root folder is never removed");
    return changeEntry(path, [&](Fat& fat, Directory& d, std::size_t i) {
        const Entry e = d.entry(i);
        if (e.directory() != folder) return fail(R::CreationError, folder ? "it is no folder" : "it is a folder");
        if (!folder && (e.attributes() & Entry::kReadOnly))
            return fail(R::CreationError, "the file has the read-only attribute");
        const std::uint32_t first = firstOf(e, boot_);
        if (folder) {
            // Empty: nothing but `.`, `..` and deleted entries before its end.
            Directory& inside = directories_->directory(fat, first);
            if (!directories_->readWhole(inside)) return fail(R::CreationError, "the folder cannot be read");
            for (std::size_t k = 0; k < (inside.end ? *inside.end : inside.count()); ++k) {
                const auto b = static_cast<unsigned char>(inside.bytes[k * Entry::Length]);
                if (b != kDeleted && b != '.') return fail(R::CreationError, "the folder is not empty");
            }
        }
        const std::vector<std::uint32_t> chain = first ? fat.chain(first) : std::vector<std::uint32_t>();
        if (!forgetFreeSpace()) return failedWrite();
        // 1. The commit: the entry deleted, and its long name with it, never
        // left naming nothing. From here a crash leaves only lost clusters.
        auto [from, bytes] = withLongNameDeleted(d, i, longNameParts(d, i));
        bytes.resize(bytes.size() - Entry::Length + 1);  // up to the entry's first byte
        bytes.back() = static_cast<char>(kDeleted);
        if (!writeEntries(d, from, bytes) || !dev_.flush()) return failedWrite();
        // 2. Its chain freed in every FAT.
        FatChange freed;
        for (const std::uint32_t c : chain) fat.setEntry(freed, c, 0);
        if (freed.empty() || (fat.writeChange(freed) && dev_.flush())) tellFreeSpace(fat);
        return R::Copied;
    });
}

ReplaceOutcome FatVolume::rename(const DrivePath& path, const Bytes& name) {
    using R = ReplaceOutcome;
    failure_.clear();
    if (path.empty()) return fail(R::CreationError, "the root folder has no name");
    const auto want = shortName(name);
    if (!want) return fail(R::CreationError, "the name is no DOS name (8.3)");
    return changeEntry(path, [&](Fat&, Directory& d, std::size_t i) {
        const Entry e = d.entry(i);
        Entry renamed = e;
        std::memcpy(renamed.raw.data(), want->data(), want->size());
        renamed.raw[kCaseFlags] &= static_cast<unsigned char>(~kLowerCase);
        if (renamed.raw == e.raw) return R::Copied;
        if (const auto other = directories_->lookup(d, renamed.folded()); other && *other != i)
            return fail(R::CreationError, "something has that name already");
        // The name and its case, and the long name deleted, in one write up
        // to the entry's byte 12.
        auto [from, bytes] = withLongNameDeleted(d, i, longNameParts(d, i));
        bytes.replace(bytes.size() - Entry::Length, Entry::Length, reinterpret_cast<const char*>(renamed.raw.data()),
                      kCaseFlags + 1);
        if (!writeEntries(d, from, bytes) || !dev_.flush()) return failedWrite();
        return R::Copied;
    });
}

}  // namespace vexa::image
