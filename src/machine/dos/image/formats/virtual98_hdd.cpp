// Virtual98's HDD hard-disk images: a header, then the disk's sectors in
// order, where Virtual98 leaves the unwritten end of the disk out of the
// file (it reads as zeros).
//
//   0x00  "VHD1.00\0"          marks the format
//   0x08  comment              128 bytes
//   0x8C  u16 size in MB
//   0x8E  u16 sector size
//   0x90  u8 sectors a track
//   0x91  u8 heads
//   0x92  u16 cylinders
//   0x94  u32 total sectors    at most the geometry's
//   0xDC                       the sectors start, on no sector boundary
#include "machine/dos/image/container.h"

#include <algorithm>
#include <cstring>

#include "machine/dos/image/formats/linear_disk.h"
#include "machine/dos/image/formats/track_formats.h"
#include "machine/dos/image/formats/track_writing.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

constexpr char kMagic[] = "VHD1.00";  // with its NUL
constexpr std::size_t kComment = 0x08, kCommentLength = 0x80, kMegabytes = 0x8C;
constexpr std::size_t kSectorSize = 0x8E, kSectors = 0x90, kHeads = 0x91, kCylinders = 0x92, kTotal = 0x94,
                      kData = 0xDC;

}  // namespace

std::optional<Disk> openVirtual98(BlockDevice& file, std::string& error, unsigned) {
    unsigned char h[kData];
    if (file.size() < kData || !file.read(0, h, sizeof h) || std::memcmp(h, kMagic, sizeof kMagic) != 0)
        return std::nullopt;
    const std::uint32_t sectorSize = u16(h + kSectorSize), sectors = h[kSectors], heads = h[kHeads],
                        cylinders = u16(h + kCylinders);
    const std::uint64_t total = u32(h + kTotal);
    const std::uint64_t bytes = diskBytes(sectorSize, sectors, heads, cylinders);
    if (bytes == 0 || total == 0 || total * sectorSize > bytes) {
        error = "HDD header with an impossible geometry";
        return std::nullopt;
    }
    return linear(file, "HDD", DiskKind::HardDisk, kData, total * sectorSize, sectorSize, sectors, heads, cylinders,
                  true);
}

std::string hddComment(BlockDevice& file) {
    char comment[kCommentLength];
    return file.read(kComment, comment, sizeof comment) ? nulEnded(comment, sizeof comment) : std::string();
}

// The whole disk, where Virtual98 itself leaves a zero end out: a file's
// length is then what `cp` of the source would make it.
bool writeHdd(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    c.refusal = familyRefusal(disks, "an HDD", true);
    if (!c.refusal.empty()) return false;
    const DiskTracks& d = disks.front();
    const std::uint64_t total = (d.linearBytes + d.sectorSize - 1) / d.sectorSize;
    auto tooLarge = [&](const char* what, std::uint64_t value, std::uint64_t most) {
        c.refusal = "the disk's " + std::string(what) + " (" + std::to_string(value) + ") are more than an HDD's " +
                    std::to_string(most);
        return false;
    };
    if (d.sectors > 0xFF) return tooLarge("sectors a track", d.sectors, 0xFF);
    if (d.heads > 0xFF) return tooLarge("heads", d.heads, 0xFF);
    if (d.cylinders > 0xFFFF) return tooLarge("cylinders", d.cylinders, 0xFFFF);
    if (total > 0xFFFFFFFF) return tooLarge("sectors", total, 0xFFFFFFFF);
    noteHeader(d, "an HDD", kCommentLength - 1, false, c);
    if (!out) return true;
    const std::uint64_t bytes = std::uint64_t{d.sectorSize} * d.sectors * d.heads * d.cylinders;
    std::string header(kData, '\0');
    auto* h = reinterpret_cast<unsigned char*>(header.data());
    std::copy_n(kMagic, sizeof kMagic, h);
    std::copy_n(d.name.begin(), std::min<std::size_t>(d.name.size(), kCommentLength - 1), h + kComment);
    put16(h + kMegabytes, static_cast<std::uint32_t>(bytes >> 20));
    put16(h + kSectorSize, d.sectorSize);
    h[kSectors] = static_cast<unsigned char>(d.sectors);
    h[kHeads] = static_cast<unsigned char>(d.heads);
    put16(h + kCylinders, d.cylinders);
    put32(h + kTotal, static_cast<std::uint32_t>(total));
    return writeInOrder(d, header, total * d.sectorSize, *out);
}
}  // namespace vexa::image
