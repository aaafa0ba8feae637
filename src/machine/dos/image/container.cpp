#include "machine/dos/image/container.h"

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

bool plausibleSectorSize(std::uint64_t n) { return n >= 128 && n <= 4096 && (n & (n - 1)) == 0; }

// The disk's bytes when its geometry is sane; 0 otherwise.
std::uint64_t diskBytes(std::uint64_t sectorSize, std::uint64_t sectors, std::uint64_t heads, std::uint64_t cylinders) {
    if (!plausibleSectorSize(sectorSize) || sectors == 0 || heads == 0 || cylinders == 0) return 0;
    if (sectors > 255 || heads > 255 || cylinders > 65535) return 0;
    return sectorSize * sectors * heads * cylinders;
}

Disk linear(BlockDevice& file, const char* format, DiskKind kind, std::uint64_t at, std::uint64_t length,
            std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t heads, std::uint32_t cylinders,
            bool zerosPast = false) {
    Disk d;
    d.format = format;
    d.bytes = std::make_unique<WindowDevice>(file, at, length, zerosPast);
    d.kind = kind;
    d.sectorSize = sectorSize;
    d.sectors = sectors;
    d.heads = heads;
    d.cylinders = cylinders;
    return d;
}

}  // namespace

std::optional<Disk> openAnex86(BlockDevice& file, std::string& error) {
    unsigned char h[32];
    if (file.size() < 32 || !file.read(0, h, sizeof h) || u32(h) != 0) return std::nullopt;
    const std::uint64_t headerSize = u32(h + 8), dataSize = u32(h + 12);
    const std::uint64_t bytes = diskBytes(u32(h + 16), u32(h + 20), u32(h + 24), u32(h + 28));
    if (headerSize < 32 || headerSize + dataSize != file.size() || bytes == 0 || bytes != dataSize) return std::nullopt;
    (void)error;
    // The type field does not tell a floppy from a hard disk reliably.
    return linear(file, "FDI/HDI", DiskKind::Either, headerSize, dataSize, u32(h + 16), u32(h + 20), u32(h + 24),
                  u32(h + 28));
}

std::optional<Disk> openNhd(BlockDevice& file, std::string& error) {
    unsigned char h[0x120];
    if (file.size() < sizeof h || !file.read(0, h, sizeof h) || std::memcmp(h, "T98HDDIMAGE.R0", 15) != 0)
        return std::nullopt;
    const std::uint64_t headerSize = u32(h + 0x110);
    const std::uint32_t cylinders = u32(h + 0x114), heads = u16(h + 0x118), sectors = u16(h + 0x11A),
                        sectorSize = u16(h + 0x11C);
    const std::uint64_t bytes = diskBytes(sectorSize, sectors, heads, cylinders);
    if (bytes == 0 || headerSize < sizeof h) {
        error = "NHD header with an impossible geometry";
        return std::nullopt;
    }
    if (headerSize + bytes > file.size()) {
        error = "NHD image shorter than its geometry";
        return std::nullopt;
    }
    return linear(file, "NHD", DiskKind::HardDisk, headerSize, bytes, sectorSize, sectors, heads, cylinders);
}

std::optional<Disk> openVirtual98(BlockDevice& file, std::string& error) {
    constexpr std::uint64_t kData = 0xDC;
    unsigned char h[kData];
    if (file.size() < kData || !file.read(0, h, sizeof h) || std::memcmp(h, "VHD1.00", 8) != 0) return std::nullopt;
    const std::uint32_t sectorSize = u16(h + 0x8E), sectors = h[0x90], heads = h[0x91], cylinders = u16(h + 0x92);
    const std::uint64_t total = u32(h + 0x94);
    const std::uint64_t bytes = diskBytes(sectorSize, sectors, heads, cylinders);
    if (bytes == 0 || total == 0 || total * sectorSize > bytes) {
        error = "HDD header with an impossible geometry";
        return std::nullopt;
    }
    // Virtual98 leaves the unwritten end of the disk out of the file.
    return linear(file, "HDD", DiskKind::HardDisk, kData, total * sectorSize, sectorSize, sectors, heads, cylinders,
                  true);
}

std::optional<Disk> openD88(BlockDevice& file, std::string& error) {
    constexpr std::uint64_t kHeader = 0x2B0;
    unsigned char h[kHeader];
    const std::uint64_t fileSize = file.size();
    if (fileSize < kHeader || !file.read(0, h, sizeof h)) return std::nullopt;
    const std::uint64_t diskSize = u32(h + 0x1C);
    // The first of several disks counts; its size field is what marks the format.
    if (diskSize < kHeader || diskSize > fileSize) return std::nullopt;
    if (h[0x1B] != 0x00 && h[0x1B] != 0x10 && h[0x1B] != 0x20 && h[0x1B] != 0x30 && h[0x1B] != 0x40)
        return std::nullopt;
    std::vector<std::uint64_t> tracks;
    std::uint64_t first = 0;
    for (int t = 0; t < 164; ++t) {
        const std::uint64_t at = u32(h + 0x20 + 4 * t);
        if (at != 0 && first == 0) first = at;
        tracks.push_back(at);
    }
    if (first != 0x2B0 && first != 0x2A0) return std::nullopt;
    // Older tools wrote 160 tracks and a shorter header: what lies past it is data.
    if (first == 0x2A0) tracks.resize(160);

    struct Sector {
        std::uint64_t hostAt;
        std::uint32_t size;
    };
    std::map<std::array<unsigned, 3>, Sector> found;  // (C, H, R)
    std::map<std::uint32_t, int> sizes;
    for (std::uint64_t at : tracks) {
        if (at == 0) continue;
        std::uint64_t p = at;
        unsigned count = 1;
        for (unsigned i = 0; i < count; ++i) {
            unsigned char s[16];
            if (p + 16 > diskSize || !file.read(p, s, sizeof s)) {
                error = "D88 track table points past the disk";
                return std::nullopt;
            }
            if (i == 0) count = u16(s + 4);
            if (count == 0 || count > 64 || s[3] > 7) {
                error = "D88 track with an impossible sector header";
                return std::nullopt;
            }
            const std::uint32_t dataSize = u16(s + 14);
            if (p + 16 + dataSize > diskSize) {
                error = "D88 sector past the end of the disk";
                return std::nullopt;
            }
            const std::uint32_t size = 128u << s[3];
            if (dataSize >= size && s[2] >= 1 && !found.count({s[0], s[1], s[2]})) {
                found[{s[0], s[1], s[2]}] = {p + 16, size};
                ++sizes[size];
            }
            p += 16 + dataSize;
        }
    }
    if (found.empty()) {
        error = "D88 image without sectors";
        return std::nullopt;
    }
    // The volume's sectors are those of the usual size; odd ones (a track 0
    // of another density) are left out.
    std::uint32_t sectorSize = 0;
    int most = 0;
    for (auto [size, n] : sizes)
        if (n > most) most = n, sectorSize = size;
    unsigned heads = 0, sectors = 0, cylinders = 0;
    for (const auto& [chr, s] : found) {
        if (s.size != sectorSize) continue;
        cylinders = std::max(cylinders, chr[0] + 1);
        heads = std::max(heads, chr[1] + 1);
        sectors = std::max(sectors, chr[2]);
    }
    if (heads > 2 || sectors > 64 || cylinders > 100) {
        error = "D88 sector addresses out of a floppy's range";
        return std::nullopt;
    }
    std::vector<MappedDevice::Piece> pieces;
    for (const auto& [chr, s] : found) {
        if (s.size != sectorSize) continue;
        const std::uint64_t lba = (static_cast<std::uint64_t>(chr[0]) * heads + chr[1]) * sectors + (chr[2] - 1);
        pieces.push_back({lba * sectorSize, s.hostAt, sectorSize});
    }
    Disk d;
    d.format = "D88";
    d.bytes = std::make_unique<MappedDevice>(
        file, std::move(pieces), static_cast<std::uint64_t>(cylinders) * heads * sectors * sectorSize, h[0x1A] != 0);
    d.kind = DiskKind::Floppy;
    d.sectorSize = sectorSize;
    d.sectors = sectors;
    d.heads = heads;
    d.cylinders = cylinders;
    return d;
}

std::optional<Disk> openRawFloppy(BlockDevice& file, std::string& error) {
    (void)error;
    struct Known {
        std::uint64_t size;
        std::uint32_t sectorSize, sectors, heads, cylinders;
    };
    static constexpr Known kKnown[] = {
        {1261568, 1024, 8, 2, 77}, {1474560, 512, 18, 2, 80}, {737280, 512, 9, 2, 80},
        {655360, 512, 8, 2, 80},   {1228800, 512, 15, 2, 80},
    };
    for (const Known& k : kKnown)
        if (file.size() == k.size)
            return linear(file, "raw floppy", DiskKind::Floppy, 0, k.size, k.sectorSize, k.sectors, k.heads,
                          k.cylinders);
    return std::nullopt;
}

std::optional<Disk> openRawHardDisk(BlockDevice& file, std::string& error) {
    (void)error;
    char ipl[4];
    if (file.size() < 1024 || !file.read(4, ipl, 4) || std::memcmp(ipl, "IPL1", 4) != 0) return std::nullopt;
    return linear(file, "raw hard disk", DiskKind::HardDisk, 0, file.size(), 0, 0, 0, 0);
}

std::optional<Disk> openContainer(BlockDevice& file, std::string& error) {
    // Magic strings first, then the self-describing headers, then sizes.
    for (auto reader : {openNhd, openVirtual98, openD88, openAnex86, openRawFloppy, openRawHardDisk}) {
        error.clear();
        if (auto d = reader(file, error)) return d;
        if (!error.empty()) return std::nullopt;
    }
    error = "not a disk image of a known format (FDI, HDI, NHD, HDD, D88, raw)";
    return std::nullopt;
}

}  // namespace vexa::image
