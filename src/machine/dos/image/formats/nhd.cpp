// T98-Next's NHD hard-disk images: a header, then the disk's sectors in
// order.
//
//   0x000  "T98HDDIMAGE.R0\0"  marks the format
//   0x010  comment             256 bytes
//   0x110  u32 header size     where the sectors start (512)
//   0x114  u32 cylinders
//   0x118  u16 heads
//   0x11A  u16 sectors a track
//   0x11C  u16 sector size
//   0x120                      the fields end
#include "machine/dos/image/container.h"

#include <algorithm>
#include <cstring>

#include "machine/dos/image/formats/linear_disk.h"
#include "machine/dos/image/formats/track_formats.h"
#include "machine/dos/image/formats/track_writing.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

// The array's size is 15, fourteen characters and the NUL, so both the comparison and the copy
// take the NUL in: a longer word that merely starts the same does not match.
constexpr char kMagic[] = "T98HDDIMAGE.R0";  // with its NUL
constexpr std::size_t kComment = 0x10, kCommentLength = 0x100, kHeaderBytes = 512;
constexpr std::size_t kHeaderSize = 0x110, kCylinders = 0x114, kHeads = 0x118, kSectors = 0x11A, kSectorSize = 0x11C,
                      kFieldsEnd = 0x120;

}  // namespace

// Without the magic it returns nullopt and leaves error alone, so the file is simply no NHD; with
// the magic, a bad header sets error as well.
std::optional<Disk> openNhd(BlockDevice& file, std::string& error, unsigned) {
    unsigned char h[kFieldsEnd];
    if (file.size() < sizeof h || !file.read(0, h, sizeof h) || std::memcmp(h, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const std::uint64_t headerSize = u32(h + kHeaderSize);
    const std::uint32_t cylinders = u32(h + kCylinders), heads = u16(h + kHeads), sectors = u16(h + kSectors),
                        sectorSize = u16(h + kSectorSize);
    const std::uint64_t bytes = diskBytes(sectorSize, sectors, heads, cylinders);
    if (bytes == 0 || headerSize < sizeof h) {
        error = "NHD header with an impossible geometry";
        return std::nullopt;
    }
    // headerSize is held in 64 bits, so the sum does not wrap at 4 GiB. A file longer than the sum
    // passes, and its tail is left out of the disk.
    if (headerSize + bytes > file.size()) {
        error = "NHD image shorter than its geometry";
        return std::nullopt;
    }
    return linear(file, "NHD", DiskKind::HardDisk, headerSize, bytes, sectorSize, sectors, heads, cylinders);
}

// Does not look at the magic itself. A failed read gives an empty string, and a comment filling
// all 256 bytes without a NUL comes back whole.
std::string nhdComment(BlockDevice& file) {
    char comment[kCommentLength];
    return file.read(kComment, comment, sizeof comment) ? nulEnded(comment, sizeof comment) : std::string();
}

// With out null this is a trial: c gets its refusal or its notes, and nothing is written. False
// with an empty refusal means that the writing itself failed.
bool writeNhd(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    c.refusal = familyRefusal(disks, "an NHD", true);
    if (!c.refusal.empty()) return false;
    const DiskTracks& d = disks.front();
    // Cylinders need no test here, as their field has 32 bits.
    if (d.heads > 0xFFFF || d.sectors > 0xFFFF || d.sectorSize > 0xFFFF) {
        c.refusal = "the geometry (" + std::to_string(d.heads) + " heads, " + std::to_string(d.sectors) +
                    " sectors a track) does not fit an NHD's 16-bit fields";
        return false;
    }
    noteHeader(d, "an NHD", kCommentLength - 1, false, c);
    if (!out) return true;
    // Zeros throughout, so the comment's NUL and the bytes after the fields need no writing of
    // their own.
    std::string header(kHeaderBytes, '\0');
    auto* h = reinterpret_cast<unsigned char*>(header.data());
    std::copy_n(kMagic, sizeof kMagic, h);
    // At most 255 of the 256 bytes are filled, which keeps the last one as the NUL nhdComment
    // stops at.
    std::copy_n(d.name.begin(), std::min<std::size_t>(d.name.size(), kCommentLength - 1), h + kComment);
    put32(h + kHeaderSize, kHeaderBytes);
    put32(h + kCylinders, d.cylinders);
    put16(h + kHeads, d.heads);
    put16(h + kSectors, d.sectors);
    put16(h + kSectorSize, d.sectorSize);
    // The first factor is widened so that the whole product is worked out in 64 bits. Where it
    // exceeds the source's bytes, writeInOrder fills up with zeros.
    return writeInOrder(d, header, std::uint64_t{d.sectorSize} * d.sectors * d.heads * d.cylinders, *out);
}
}  // namespace vexa::image
