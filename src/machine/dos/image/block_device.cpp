/*
 * Serves a medium's bytes out of another device's: one shifted window of it, or scattered pieces
 * put in order. A window checks its bounds, adds its start and makes one call on the base. A
 * mapped disk sorts and joins its pieces once, at construction; reads, writes and existence checks
 * then share one walk that splits a range at piece borders and stops at the first failure. A write
 * that fails midway leaves its earlier parts written, so `holds` has to be asked beforehand.
 */
#include "machine/dos/image/block_device.h"

#include <algorithm>
#include <cstring>

namespace vexa::image {

bool WindowDevice::read(std::uint64_t offset, void* data, std::size_t n) {
    // Compared by subtraction, as `offset + n` could wrap: with a length of 100, 20 bytes at 90
    // fail because 20 > 10.
    if (offset > length_ || n > length_ - offset) return false;
    if (!zerosPast_) return base_.read(offset_ + offset, data, n);
    const std::uint64_t end = base_.size();
    const std::uint64_t at = offset_ + offset;
    // With a base of 1000 bytes and a window from 220, 512 bytes at 600 start at 820: 180 are
    // read, 332 are zeros.
    const std::size_t real = at >= end ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at));
    std::memset(static_cast<char*>(data) + real, 0, n - real);
    return real == 0 || base_.read(at, data, real);
}

bool WindowDevice::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (protected_ || offset > length_ || n > length_ - offset) return false;
    return base_.write(offset_ + offset, data, n);
}

bool WindowDevice::holds(std::uint64_t offset, std::uint64_t n) const {
    // Past a short file's end a write lengthens it.
    return offset <= length_ && n <= length_ - offset && (zerosPast_ || base_.holds(offset_ + offset, n));
}

MappedDevice::MappedDevice(BlockDevice& base, std::vector<Piece> pieces, std::uint64_t size, bool writeProtected)
    : PartOfDevice(base, writeProtected), pieces_(std::move(pieces)), size_(size) {
    std::sort(pieces_.begin(), pieces_.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
    // Sectors that follow each other in both are one piece: one call for a run of them.
    std::vector<Piece> runs;
    for (const Piece& p : pieces_) {
        Piece* last = runs.empty() ? nullptr : &runs.back();
        // Pieces with copies stay apart, since `length` is also the distance from one copy to the
        // next.
        if (last && last->copies == 1 && p.copies == 1 && last->at + last->length == p.at &&
            last->hostAt + last->length == p.hostAt)
            last->length += p.length;
        else runs.push_back(p);
    }
    pieces_ = std::move(runs);
}

// Calls `f` with the piece, the base offset, the bytes already done and the part's length. An
// empty range succeeds without a call.
template <class F>
bool MappedDevice::each(std::uint64_t offset, std::size_t n, F f) const {
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = offset + done;
        // The first piece that begins past `at`; only the one before it can hold that byte.
        auto it = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                                   [](std::uint64_t v, const Piece& p) { return v < p.at; });
        if (it == pieces_.begin()) return false;
        --it;
        if (at >= it->at + it->length) return false;
        const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(n - done, it->at + it->length - at));
        if (!f(*it, it->hostAt + (at - it->at), done, part)) return false;
        done += part;
    }
    return true;
}

bool MappedDevice::holds(std::uint64_t offset, std::uint64_t n) const {
    return n <= SIZE_MAX && each(offset, static_cast<std::size_t>(n),
                                 [&](const Piece& piece, std::uint64_t host, std::size_t, std::size_t part) {
                                     for (std::uint32_t copy = 0; copy < piece.copies; ++copy)
                                         if (!base_.holds(host + copy * piece.length, part)) return false;
                                     return true;
                                 });
}

bool MappedDevice::read(std::uint64_t offset, void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    return each(offset, n, [&](const Piece&, std::uint64_t host, std::size_t from, std::size_t part) {
        return base_.read(host, p + from, part);
    });
}

bool MappedDevice::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (protected_) return false;
    const auto* p = static_cast<const char*>(data);
    return each(offset, n, [&](const Piece& piece, std::uint64_t host, std::size_t from, std::size_t part) {
        // Steps by the whole piece, not by `part`, which may cover only some of it.
        for (std::uint32_t copy = 0; copy < piece.copies; ++copy)
            if (!base_.write(host + copy * piece.length, p + from, part)) return false;
        return true;
    });
}

}  // namespace vexa::image
