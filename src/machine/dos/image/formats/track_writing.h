// What the containers' writers share: the checks every target makes of a
// disk, the disk in order for those that keep no IDs, and the bytes
// appended to the new file in large writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/image/block_device.h"
#include "machine/dos/image/disk_tracks.h"

namespace vexa::image {

// A sector as the lines name it: "cylinder 3 head 1 sector 5 (C 3 H 1 R 5 N 3)".
std::string sectorText(const TrackSector& s);

// The refusal of a disk of the wrong family or of several disks for a
// target of one; empty when `disks` is one disk of the target's family.
std::string familyRefusal(const std::vector<DiskTracks>& disks, const char* format, bool hard);

// The first thing of `s` that a target keeping only `format`'s fields
// loses: data of another length than its size code says, FM, a deleted mark
// or a read error (`keepsStatus`), the controller's status bytes; empty
// when none.
std::string markRefusal(const TrackSector& s, const char* format, bool keepsFm, bool keepsStatus,
                        bool keepsController = false);

// Notes in `c` the disk's name and write-protect flag when set and the
// target has no place for them (`nameBytes` 0) or too small a one (a
// field of `nameBytes`, its NUL optional).
void noteHeader(const DiskTracks& d, const char* format, std::size_t nameBytes, bool keepsProtect, Conversion& c);

// The floppy `d` with every track's sectors by R, where each track is
// whole, R 1 to S of one size, the k-th on cylinder k / heads and head
// k % heads, without marks (the order the sectors had is noted in `c` as
// not kept); nullopt, with `c.refusal` naming the first sector that
// breaks it.
std::optional<DiskTracks> inOrder(const DiskTracks& d, const char* format, Conversion& c);

// Bytes written one after another from `at` of `out`, in large writes.
class Appender {
public:
    Appender(BlockDevice& out, std::uint64_t at = 0) : out_(out), at_(at) {}
    bool add(const void* data, std::size_t n);
    bool add(const std::string& s) { return add(s.data(), s.size()); }
    // Writes what is held; false when a write failed.
    bool finish();

private:
    BlockDevice& out_;
    std::uint64_t at_;
    std::string held_;
    bool ok_ = true;
};

// `header`, then the disk in order: the sectors of a disk in order, its
// listed tracks' sectors else, then zeros up to `length` bytes.
bool writeInOrder(const DiskTracks& d, const std::string& header, std::uint64_t length, BlockDevice& out);

// A header's text field of `length` bytes at `field`, up to its NUL.
std::string nulEnded(const void* field, std::size_t length);

// The D88 media byte the disk's geometry implies, where no header said one.
unsigned char mediaOf(std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t cylinders);

}  // namespace vexa::image
