#include "machine/dos/image/fat_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "machine/dos/image/block_device.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

// A lookup reads the FAT a piece of this many bytes at a time.
constexpr std::size_t kFatPiece = 4096;

// A change is kept and written in pieces of this many bytes.
constexpr std::size_t kChangePiece = std::tuple_size_v<FatChange::mapped_type>;

// The bytes of the FAT that hold the clusters' entries.
std::size_t usedBytes(const BootRecord& boot) {
    const std::uint64_t used = (static_cast<std::uint64_t>(boot.clusters + 2) * boot.fatBits + 7) / 8 + 1;
    return static_cast<std::size_t>(std::min(boot.fatBytes, used));
}

// The bytes [from, to) of the FAT that hold a cluster's entry.
std::pair<std::size_t, std::size_t> entryBytes(int bits, std::uint32_t c) {
    const std::size_t from = bits == 32 ? 4 * std::size_t{c} : bits == 16 ? 2 * std::size_t{c} : c + c / 2;
    return {from, from + (bits == 32 ? 4 : 2)};
}

}  // namespace

ClusterSet::ClusterSet(std::size_t clusters)
    : words_(static_cast<std::uint64_t*>(std::calloc(clusters / 64 + 1, sizeof(std::uint64_t)))) {
    if (!words_) throw std::bad_alloc();
}

void ClusterSet::Free::operator()(std::uint64_t* p) const { std::free(p); }

Fat::Fat(BlockDevice& volume, const BootRecord& boot)
    : dev_(volume), boot_(boot), bits_(boot.fatBits), size_(usedBytes(boot)), bytes_(new char[size_]) {
    forget();
}

void Fat::forget() {
    unread_.assign((size_ + kFatPiece - 1) / kFatPiece, true);
    failed_ = false;
    freed_ = 0;
}

std::uint64_t Fat::copyAt(std::uint64_t copy) const { return boot_.fatStart + copy * boot_.fatBytes; }

bool Fat::load(int copy) {
    unread_.clear();
    // Copy 0 is the FAT in use: the first, or the active one when not mirrored.
    failed_ = !dev_.read(copyAt(copy == 0 ? boot_.activeFat : static_cast<std::uint64_t>(copy)), bytes_.get(), size_);
    return !failed_;
}

std::optional<std::uint32_t> Fat::firstDifference(int copy, std::string& buffer) const {
    constexpr std::size_t kStep = 16 * kFatPiece;
    if (buffer.size() < kStep) buffer.resize(kStep);
    // The cluster whose entry holds byte `at`.
    auto clusterAt = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bits_ == 32 ? at / 4 : bits_ == 16 ? at / 2 : at * 2 / 3);
    };
    auto read = [&](std::size_t at) { return unread_.empty() || !unread_[at / kFatPiece]; };
    const std::uint64_t base = copyAt(static_cast<std::uint64_t>(copy));
    // Runs of the pieces read, a step at most at a time: what was never
    // read was never relied on.
    for (std::size_t at = 0; at < size_;) {
        if (!read(at)) {
            at += kFatPiece;
            continue;
        }
        std::size_t n = 0;
        while (at + n < size_ && n < kStep && read(at + n)) n = std::min(size_ - at, n + kFatPiece);
        if (!dev_.read(base + at, buffer.data(), n)) return clusterAt(at);
        if (std::memcmp(buffer.data(), bytes_.get() + at, n) != 0) {
            const auto* mismatch = std::mismatch(buffer.data(), buffer.data() + n, bytes_.get() + at).first;
            return clusterAt(at + static_cast<std::size_t>(mismatch - buffer.data()));
        }
        at += n;
    }
    return std::nullopt;
}

void Fat::readPieces(std::uint32_t from, std::uint32_t to) {
    if (unread_.empty() || from >= to) return;
    const std::size_t last = std::min(size_, entryBytes(bits_, to - 1).second);
    // Neighbouring unread pieces in one read.
    for (std::size_t piece = entryBytes(bits_, from).first / kFatPiece; piece * kFatPiece < last;) {
        if (!unread_[piece]) {
            ++piece;
            continue;
        }
        std::size_t end = piece;
        while (end * kFatPiece < last && unread_[end]) unread_[end++] = false;
        const std::size_t at = piece * kFatPiece, n = std::min(end * kFatPiece, size_) - at;
        if (!dev_.read(copyAt(boot_.activeFat) + at, bytes_.get() + at, n)) {
            std::memset(bytes_.get() + at, 0, n);
            failed_ = true;
        }
        piece = end;
    }
}

std::uint32_t Fat::entry(std::uint32_t c) {
    readPieces(c, c + 1);
    return entryIn(c);
}

std::uint32_t Fat::entryIn(std::uint32_t c) const {
    const auto* f = reinterpret_cast<const unsigned char*>(bytes_.get());
    if (bits_ == 32) return u32(f + 4 * c) & 0x0FFFFFFF;
    if (bits_ == 16) return u16(f + 2 * c);
    const std::uint32_t v = u16(f + c + c / 2);
    return c & 1 ? v >> 4 : v & 0xFFF;
}

std::uint32_t Fat::firstFreeIn(std::uint32_t c, std::uint32_t to) const {
    // A loop of its own for each width: a big FAT32 is searched in the time
    // of a copy of it.
    const auto* f = reinterpret_cast<const unsigned char*>(bytes_.get());
    if (bits_ == 32) {
        while (c < to && (u32(f + 4 * std::size_t{c}) & 0x0FFFFFFF) != 0) ++c;
    } else if (bits_ == 16) {
        while (c < to && u16(f + 2 * std::size_t{c}) != 0) ++c;
    } else {
        while (c < to && entryIn(c) != 0) ++c;
    }
    return std::min(c, to);
}

std::uint32_t Fat::nextFree(std::uint32_t c) {
    const std::uint32_t end = boot_.clusters + 2;
    // A piece's worth of entries at a time, each piece read as it is reached.
    const std::uint32_t step = static_cast<std::uint32_t>(kFatPiece * 8 / static_cast<std::size_t>(bits_));
    while (c < end) {
        const auto to = static_cast<std::uint32_t>(std::min<std::uint64_t>(end, std::uint64_t{c} + step));
        readPieces(c, to);
        if ((c = firstFreeIn(c, to)) < to) return c;
    }
    return end;
}

std::uint32_t Fat::countFree() {
    readPieces(2, boot_.clusters + 2);
    std::uint32_t free = 0;
    for (std::uint32_t c = nextFree(2); c < boot_.clusters + 2; c = nextFree(c + 1)) ++free;
    return free;
}

std::vector<std::uint32_t> Fat::chain(std::uint32_t first, std::size_t most) {
    std::vector<std::uint32_t> out;
    ClusterSet seen(boot_.clusters + 2);
    for (std::uint32_t c = first; boot_.valid(c) && !seen.has(c) && out.size() < most;) {
        seen.add(c);
        out.push_back(c);
        const std::uint32_t next = entry(c);
        if (next >= lastLink()) break;
        c = next;
    }
    return out;
}

void Fat::setEntry(FatChange& change, std::uint32_t c, std::uint32_t value) {
    const std::uint32_t was = entry(c);
    if (was == (value & mask())) return;
    freed_ += (was != 0) - ((value & mask()) != 0);
    const auto [from, to] = entryBytes(bits_, c);
    for (std::size_t piece = from / kChangePiece; piece * kChangePiece < to; ++piece)
        if (!change.count(piece)) {
            auto& before = change[piece];
            before.fill(0);
            std::memcpy(before.data(), bytes_.get() + piece * kChangePiece,
                        std::min(kChangePiece, size_ - piece * kChangePiece));
        }
    auto* f = reinterpret_cast<unsigned char*>(bytes_.get());
    if (bits_ == 32) return put32(f + 4 * c, (u32(f + 4 * c) & 0xF0000000) | (value & 0x0FFFFFFF));
    if (bits_ == 16) return put16(f + 2 * c, value);
    unsigned char* p = f + c + c / 2;
    if (c & 1) {
        p[0] = static_cast<unsigned char>((p[0] & 0x0F) | ((value << 4) & 0xF0));
        p[1] = static_cast<unsigned char>(value >> 4);
    } else {
        p[0] = static_cast<unsigned char>(value);
        p[1] = static_cast<unsigned char>((p[1] & 0xF0) | ((value >> 8) & 0x0F));
    }
}

bool Fat::writeChange(const FatChange& change) {
    // The first FAT wholly before the second; in each, one write per piece
    // that changed, from its first changed byte to its last.
    for (std::uint32_t copy = 0; copy < boot_.fats; ++copy) {
        const std::uint64_t base = copyAt(copy);
        for (const auto& [piece, before] : change) {
            const std::size_t at = piece * kChangePiece, end = std::min(size_, at + kChangePiece);
            std::size_t from = end, to = at;
            for (std::size_t i = at; i < end; ++i)
                if (before[i - at] != bytes_[i]) from = std::min(from, i), to = i + 1;
            if (from < to && !dev_.write(base + from, bytes_.get() + from, to - from)) return false;
        }
    }
    return true;
}

bool Fat::undoChange(FatChange& change) {
    // Each piece and its copy change places: the copy then holds what is on
    // the disk, the FAT what is to be.
    for (auto& [piece, before] : change)
        std::swap_ranges(before.begin(), before.begin() + std::min(kChangePiece, size_ - piece * kChangePiece),
                         bytes_.get() + piece * kChangePiece);
    return writeChange(change);
}

std::size_t runEnd(const std::vector<std::uint32_t>& clusters, std::size_t i, std::uint64_t bytes,
                   std::uint64_t clusterBytes) {
    std::size_t j = i + 1;
    while (j < clusters.size() && clusters[j] == clusters[j - 1] + 1 && (j - i + 1) * clusterBytes <= bytes) ++j;
    return j;
}

}  // namespace vexa::image
