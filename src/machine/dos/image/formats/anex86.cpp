// Anex86's FDI (floppy) and HDI (hard disk) images: a header, then the
// disk's sectors in order. Nothing marks the format but its first 32 bytes,
// eight u32 that must add up:
//
//   0x00  0
//   0x04  type             0x90 a 2HD floppy, ...: it does not tell a floppy
//                          from a hard disk reliably, so the disk's sector 0 does
//   0x08  header size      normally 4096; header size + data size = the file's size
//   0x0C  data size        = sector size × sectors × heads × cylinders
//   0x10  sector size
//   0x14  sectors a track
//   0x18  heads
//   0x1C  cylinders
#include "machine/dos/image/container.h"

#include "machine/dos/image/formats/linear_disk.h"
#include "machine/dos/image/formats/track_formats.h"
#include "machine/dos/image/formats/track_writing.h"
#include "machine/dos/image/little_endian.h"
#include "machine/dos/image/memory_device.h"
#include "machine/dos/image/partition_table.h"

namespace vexa::image {

namespace {

constexpr std::size_t kZero = 0x00, kType = 0x04, kHeaderSize = 0x08, kDataSize = 0x0C, kSectorSize = 0x10,
                      kSectors = 0x14, kHeads = 0x18, kCylinders = 0x1C, kFieldsEnd = 0x20;

}  // namespace

// A header that does not add up is another format's, never a broken FDI:
// `error` stays empty.
std::optional<Disk> openAnex86(BlockDevice& file, std::string&, unsigned) {
    unsigned char h[kFieldsEnd];
    if (file.size() < kFieldsEnd || !file.read(0, h, sizeof h) || u32(h + kZero) != 0) return std::nullopt;
    const std::uint64_t headerSize = u32(h + kHeaderSize), dataSize = u32(h + kDataSize);
    const std::uint32_t sectorSize = u32(h + kSectorSize), sectors = u32(h + kSectors), heads = u32(h + kHeads),
                        cylinders = u32(h + kCylinders);
    const std::uint64_t bytes = diskBytes(sectorSize, sectors, heads, cylinders);
    if (headerSize < kFieldsEnd || headerSize + dataSize != file.size() || bytes == 0 || bytes != dataSize)
        return std::nullopt;
    return linear(file, "FDI/HDI", DiskKind::Either, headerSize, dataSize, sectorSize, sectors, heads, cylinders);
}

namespace {

constexpr std::uint32_t kHeaderBytes = 4096;
// The floppy types Anex86 writes: a 2HD of 1 MB, of 1.44 MB, a 2DD.
constexpr std::uint32_t kType2hd = 0x90, kType144 = 0x30, kType2dd = 0x10;

std::string anex86Header(std::uint32_t type, std::uint64_t dataSize, const DiskTracks& d) {
    std::string header(kHeaderBytes, '\0');
    auto* h = reinterpret_cast<unsigned char*>(header.data());
    put32(h + kZero, 0);
    put32(h + kType, type);
    put32(h + kHeaderSize, kHeaderBytes);
    put32(h + kDataSize, static_cast<std::uint32_t>(dataSize));
    put32(h + kSectorSize, d.sectorSize);
    put32(h + kSectors, d.sectors);
    put32(h + kHeads, d.heads);
    put32(h + kCylinders, d.cylinders);
    return header;
}

}  // namespace

bool writeFdi(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    c.refusal = familyRefusal(disks, "an FDI", false);
    if (!c.refusal.empty()) return false;
    const auto sorted = inOrder(disks.front(), "an FDI", c);
    if (!sorted) return false;
    const DiskTracks& d = *sorted;
    // An Anex86 header does not tell a floppy from a hard disk: the IPL does.
    const std::vector<Track> tracks = tracksOf(d);
    if (!tracks.empty() && !tracks.front().sectors.empty()) {
        std::vector<std::uint8_t> first(tracks.front().sectors.front().stored);
        MemoryDevice sector(first, false);
        if (!readSector(d, tracks.front().sectors.front(), reinterpret_cast<char*>(first.data()))) return false;
        if (hasIpl(sector)) {
            c.refusal =
                sectorText(tracks.front().sectors.front()) +
                " starts as a hard disk's IPL does (\"IPL1\" at byte 4): an FDI of it would be read as a hard disk";
            return false;
        }
    }
    noteHeader(d, "an FDI", 0, false, c);
    if (!out) return true;
    const std::uint64_t bytes = std::uint64_t{d.sectorSize} * d.sectors * d.heads * d.cylinders;
    const std::uint32_t type = mediaOf(d.sectorSize, d.sectors, d.cylinders) != 0x20 ? kType2dd
                               : d.sectorSize == 512 && d.sectors == 18              ? kType144
                                                                                     : kType2hd;
    return writeInOrder(d, anex86Header(type, bytes, d), bytes, *out);
}

bool writeHdi(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    c.refusal = familyRefusal(disks, "an HDI", true);
    if (!c.refusal.empty()) return false;
    const DiskTracks& d = disks.front();
    const std::uint64_t bytes = std::uint64_t{d.sectorSize} * d.sectors * d.heads * d.cylinders;
    if (bytes > 0xFFFFFFFF - kHeaderBytes) {
        c.refusal = "the disk's " + std::to_string(bytes) + " bytes do not fit an HDI's 32-bit data size";
        return false;
    }
    // An Anex86 header does not tell a hard disk from a floppy: the IPL does.
    if (WindowDevice disk(*d.source, 0, d.linearBytes); !hasIpl(disk)) {
        c.refusal = "the disk has no IPL sector (\"IPL1\" at byte 4), by which an HDI is told from an FDI: it would "
                    "be read as a floppy";
        return false;
    }
    noteHeader(d, "an HDI", 0, false, c);
    return !out || writeInOrder(d, anex86Header(0, bytes, d), bytes, *out);
}
}  // namespace vexa::image
