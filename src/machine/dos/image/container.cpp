#include "machine/dos/image/container.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "machine/dos/image/fat_volume.h"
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

namespace {

// A sector of a floppy container that addresses its sectors by ID.
struct IdSector {
    unsigned c = 0, h = 0, r = 0;
    std::uint32_t size = 0;
    std::uint64_t hostAt = 0;   // its data in the file; 0 when stored only as its fill byte
    std::uint32_t copies = 1;   // identical copies one after another (NFD's retry data)
    std::uint64_t entryAt = 0;  // its map entry in the file (FDD)
    unsigned char fill = 0;
};

// The volume's sectors in order: those of the usual size, by (C, H, R), the
// first of two with one address. Odd ones (a track 0 of another density)
// are left out, as are addresses outside a floppy's range.
struct IdLayout {
    std::uint32_t sectorSize = 0, sectors = 0, heads = 0, cylinders = 0;
    std::vector<std::pair<std::uint64_t, const IdSector*>> byLba;
};

std::optional<IdLayout> idLayout(const std::vector<IdSector>& all, const std::string& format, std::string& error) {
    // By address, the first of equal ones kept: a sort rather than a tree,
    // as this runs at every start.
    std::vector<std::pair<std::uint32_t, const IdSector*>> found;
    found.reserve(all.size());
    for (const IdSector& s : all)
        if (s.r >= 1) found.emplace_back(s.c << 16 | s.h << 8 | s.r, &s);
    const auto byAddress = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(found.begin(), found.end(), byAddress)) std::stable_sort(found.begin(), found.end(), byAddress);
    found.erase(
        std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        found.end());
    if (found.empty()) {
        error = format + " image without sectors";
        return std::nullopt;
    }
    int sizes[8] = {};  // by N: 128 << N bytes
    for (auto [key, s] : found) ++sizes[std::countr_zero(s->size) - 7];
    IdLayout l;
    l.sectorSize = 128u << (std::max_element(sizes, sizes + 8) - sizes);
    for (auto [key, s] : found) {
        if (s->size != l.sectorSize) continue;
        l.cylinders = std::max(l.cylinders, s->c + 1);
        l.heads = std::max(l.heads, s->h + 1);
        l.sectors = std::max(l.sectors, s->r);
    }
    if (l.heads > 2 || l.sectors > 64 || l.cylinders > 100) {
        error = format + " sector addresses out of a floppy's range";
        return std::nullopt;
    }
    l.byLba.reserve(found.size());
    for (auto [key, s] : found)
        if (s->size == l.sectorSize)
            l.byLba.emplace_back((static_cast<std::uint64_t>(s->c) * l.heads + s->h) * l.sectors + (s->r - 1), s);
    return l;
}

Disk idDisk(const char* format, const IdLayout& l, std::unique_ptr<BlockDevice> bytes, bool writeProtected) {
    Disk d;
    d.format = format;
    d.bytes = std::move(bytes);
    d.kind = DiskKind::Floppy;
    d.sectorSize = l.sectorSize;
    d.sectors = l.sectors;
    d.heads = l.heads;
    d.cylinders = l.cylinders;
    d.writeProtected = writeProtected;
    return d;
}

Disk mappedDisk(BlockDevice& file, const char* format, const IdLayout& l, bool writeProtected) {
    std::vector<MappedDevice::Piece> pieces;
    pieces.reserve(l.byLba.size());
    for (auto [lba, s] : l.byLba) pieces.push_back({lba * l.sectorSize, s->hostAt, l.sectorSize, s->copies});
    const std::uint64_t size = std::uint64_t{l.cylinders} * l.heads * l.sectors * l.sectorSize;
    return idDisk(format, l, std::make_unique<MappedDevice>(file, std::move(pieces), size, writeProtected),
                  writeProtected);
}

// A Virtual98 floppy's sectors: each where its map entry points, or, when
// the image stores it only as its fill byte, that byte repeated. Such a
// sector, once written, gets its data at the file's end, and its map entry
// is pointed there only at the next flush, after that data is on the
// medium; a crash before it leaves the entry as it was and the appended
// bytes unused, so each sector is wholly old or wholly new.
// Stored sectors lie 4 bytes short of the host's 512-byte sectors, so a
// small write in place (a directory entry, a FAT12 entry) could tear at a
// power loss; one that spans a host sector boundary is copied the same way
// instead, into the sector's former place once its map entry has left it,
// so the file grows by at most one sector for each sector so moved.
class FillMappedDevice : public PartOfDevice {
public:
    struct Sector {
        bool exists = false;
        std::uint64_t entryAt = 0, hostAt = 0;  // hostAt 0: only the fill byte
        unsigned char fill = 0;
        bool moved = false;          // at hostAt since the last flush, its map entry not yet there
        std::uint64_t previous = 0;  // where its map entry points until then
        std::uint64_t spare = 0;     // a place no entry points to, free for its next copy
    };
    FillMappedDevice(BlockDevice& base, std::vector<Sector> sectors, std::uint32_t sectorSize, bool writeProtected)
        : PartOfDevice(base, writeProtected), sectors_(std::move(sectors)), sectorSize_(sectorSize) {}
    std::uint64_t size() const override { return sectors_.size() * std::uint64_t{sectorSize_}; }
    // A stored sector's byte in the file; a sector kept as its fill byte has none.
    std::optional<std::uint64_t> fileOffset(std::uint64_t at) const override {
        if (at >= size()) return std::nullopt;
        const Sector& s = sectors_[at / sectorSize_];
        if (!s.exists || s.hostAt == 0) return std::nullopt;
        return base_.fileOffset(s.hostAt + at % sectorSize_);
    }
    // Sectors kept as their fill byte exist too: writing them appends.
    bool holds(std::uint64_t offset, std::uint64_t n) const override {
        if (offset > size() || n > size() - offset) return false;
        for (std::uint64_t s = offset / sectorSize_; n > 0 && s <= (offset + n - 1) / sectorSize_; ++s)
            if (!sectors_[s].exists) return false;
        return true;
    }

    bool read(std::uint64_t offset, void* data, std::size_t n) override {
        auto* p = static_cast<char*>(data);
        // Stored sectors that follow each other in the file are read in one call.
        std::uint64_t runAt = 0;
        std::size_t runFrom = 0, runLength = 0;
        auto flushRun = [&] { return runLength == 0 || base_.read(runAt, p + runFrom, runLength); };
        const bool read = each(offset, n, [&](Sector& s, std::uint32_t in, std::size_t from, std::size_t part) {
            if (s.hostAt != 0 && runLength != 0 && runAt + runLength == s.hostAt + in) {
                runLength += part;
                return true;
            }
            if (!flushRun()) return false;
            runLength = 0;
            if (s.hostAt != 0) {
                runAt = s.hostAt + in, runFrom = from, runLength = part;
                return true;
            }
            std::memset(p + from, s.fill, part);
            return true;
        });
        return read && flushRun();
    }

    bool write(std::uint64_t offset, const void* data, std::size_t n) override {
        if (protected_) return false;
        const auto* p = static_cast<const char*>(data);
        return each(offset, n, [&](Sector& s, std::uint32_t in, std::size_t from, std::size_t part) {
            const std::uint64_t at = s.hostAt + in;
            const bool tearable = part < sectorSize_ && at / kHostSector != (at + part - 1) / kHostSector;
            if (s.hostAt != 0 && (s.moved || !tearable)) return base_.write(at, p + from, part);
            std::string whole(sectorSize_, static_cast<char>(s.fill));
            if (s.hostAt != 0 && !base_.read(s.hostAt, whole.data(), whole.size())) return false;
            whole.replace(in, part, p + from, part);
            const std::uint64_t to = s.spare != 0 ? s.spare : base_.size();
            if (!base_.write(to, whole.data(), whole.size())) return false;
            s.previous = s.hostAt, s.hostAt = to, s.spare = 0, s.moved = true;
            pending_.push_back(&s);
            return true;
        });
    }

    bool flush() override {
        if (!base_.flush()) return false;
        if (pending_.empty()) return true;
        for (Sector* s : pending_) {
            unsigned char at[4];
            put32(at, static_cast<std::uint32_t>(s->hostAt));
            if (!base_.write(s->entryAt + 8, at, sizeof at)) return false;
        }
        if (!base_.flush()) return false;
        // Only now is a sector's former place unused on the medium too.
        for (Sector* s : pending_) s->spare = s->previous, s->moved = false;
        pending_.clear();
        return true;
    }

private:
    template <class F>
    bool each(std::uint64_t offset, std::size_t n, F f) {
        if (offset > size() || n > size() - offset) return false;
        for (std::size_t done = 0; done < n;) {
            Sector& s = sectors_[(offset + done) / sectorSize_];
            const auto in = static_cast<std::uint32_t>((offset + done) % sectorSize_);
            const std::size_t part = std::min<std::size_t>(n - done, sectorSize_ - in);
            if (!s.exists || !f(s, in, done, part)) return false;
            done += part;
        }
        return true;
    }
    static constexpr std::uint64_t kHostSector = 512;
    std::vector<Sector> sectors_;
    std::uint32_t sectorSize_;
    std::vector<Sector*> pending_;  // written at the file's end, their entries not yet pointed there
};

// Byte ranges [first, second) that share a byte.
bool overlapping(std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) {
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) return true;
    return false;
}

constexpr std::uint64_t kD88Header = 0x2B0;

bool d88Media(unsigned char m) { return m == 0x00 || m == 0x10 || m == 0x20 || m == 0x30 || m == 0x40; }

// The header size that a D88 disk's track table implies (0x2B0, or 0x2A0 of
// older tools); 0 when none is non-zero, -1 when its first points elsewhere.
long d88HeaderSize(const unsigned char* h) {
    for (int t = 0; t < 164; ++t)
        if (const std::uint64_t at = u32(h + 0x20 + 4 * t); at != 0)
            return at == 0x2B0 || at == 0x2A0 ? static_cast<long>(at) : -1;
    return 0;
}

// The disk of a D88 file whose header is `h`, `base` bytes into the file.
std::optional<Disk> d88Disk(BlockDevice& file, const unsigned char* h, std::uint64_t base, std::string& error) {
    const std::uint64_t diskSize = u32(h + 0x1C);
    const long header = d88HeaderSize(h);
    if (header <= 0) {
        error = "D88 disk without sectors";
        return std::nullopt;
    }
    // Older tools wrote 160 tracks and a shorter header: what lies past it is data.
    std::vector<std::uint64_t> tracks;
    for (int t = 0; t < (header == 0x2A0 ? 160 : 164); ++t)
        if (const std::uint64_t at = u32(h + 0x20 + 4 * t); at != 0) tracks.push_back(at);
    std::sort(tracks.begin(), tracks.end());
    if (tracks.front() < static_cast<std::uint64_t>(header) || tracks.back() >= diskSize) {
        error = "D88 track table points outside the disk";
        return std::nullopt;
    }
    if (std::adjacent_find(tracks.begin(), tracks.end()) != tracks.end()) {
        error = "D88 sectors overlap (two tracks at one offset)";
        return std::nullopt;
    }
    // A track's sectors lie between it and the next track, so no sector
    // shares a byte with another's header or data; each track is read whole.
    constexpr std::uint64_t kLongestTrack = 64 * (16 + 0xFFFF);
    std::vector<IdSector> all;
    std::string buffer;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::uint64_t at = tracks[t], end = t + 1 < tracks.size() ? tracks[t + 1] : diskSize;
        buffer.resize(static_cast<std::size_t>(std::min(end - at, kLongestTrack)));
        if (!file.read(base + at, buffer.data(), buffer.size())) {
            error = "D88 track past the end of the file";
            return std::nullopt;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
        std::uint64_t p = 0;
        unsigned count = 1;
        for (unsigned i = 0; i < count; ++i) {
            const bool last = end == diskSize;
            if (p + 16 > buffer.size()) {
                error =
                    last ? "D88 sector past the end of the disk" : "D88 sectors overlap (a track runs into the next)";
                return std::nullopt;
            }
            const unsigned char* s = b + p;
            if (i == 0) count = u16(s + 4);
            if (count == 0 || count > 64 || s[3] > 7) {
                error = "D88 track with an impossible sector header";
                return std::nullopt;
            }
            const std::uint32_t dataSize = u16(s + 14);
            if (p + 16 + dataSize > buffer.size()) {
                error =
                    last ? "D88 sector past the end of the disk" : "D88 sectors overlap (a track runs into the next)";
                return std::nullopt;
            }
            const std::uint32_t size = 128u << s[3];
            if (dataSize >= size) {
                IdSector sector;
                sector.c = s[0], sector.h = s[1], sector.r = s[2], sector.size = size;
                sector.hostAt = base + at + p + 16;
                all.push_back(sector);
            }
            p += 16 + dataSize;
        }
    }
    const auto layout = idLayout(all, "D88", error);
    if (!layout) return std::nullopt;
    return mappedDisk(file, "D88", *layout, h[0x1A] != 0);
}

}  // namespace

std::optional<Disk> openD88(BlockDevice& file, std::string& error) { return openD88(file, error, 1); }

namespace {

// The first disk's header marks the format; the disks after it follow one
// another, each its size on from the last, as long as one is there.
std::vector<DiskRecord> d88Records(BlockDevice& file) {
    std::vector<DiskRecord> disks;
    const std::uint64_t fileSize = file.size();
    unsigned char h[kD88Header];
    for (std::uint64_t at = 0; at < fileSize && fileSize - at >= kD88Header;) {
        if (!file.read(at, h, sizeof h)) break;
        const std::uint64_t size = u32(h + 0x1C);
        const long header = d88HeaderSize(h);
        if (!d88Media(h[0x1B]) || header < 0 || (disks.empty() && header == 0) || size < kD88Header - 0x10 ||
            size > fileSize - at)
            break;
        DiskRecord r;
        r.offset = at;
        r.size = size;
        r.name.assign(reinterpret_cast<const char*>(h), 17);
        r.name.resize(std::min(r.name.find('\0'), r.name.size()));
        r.media = h[0x1B];
        disks.push_back(std::move(r));
        at += size;
    }
    return disks;
}

}  // namespace

std::optional<Disk> openD88(BlockDevice& file, std::string& error, unsigned wanted) {
    if (wanted == 0) wanted = 1;
    const std::vector<DiskRecord> records = d88Records(file);
    const auto disks = static_cast<unsigned>(records.size());
    if (disks == 0) return std::nullopt;
    unsigned char h[kD88Header];
    if (wanted > disks || !file.read(records[wanted - 1].offset, h, sizeof h)) {
        error = "D88 file holds " + std::to_string(disks) + (disks == 1 ? " disk" : " disks") + ": no disk " +
                std::to_string(wanted);
        return std::nullopt;
    }
    auto d = d88Disk(file, h, records[wanted - 1].offset, error);
    if (d) d->disks = disks, d->disk = wanted;
    if (!d && disks > 1) error = "disk " + std::to_string(wanted) + ": " + error;
    return d;
}

std::optional<Disk> openFdd(BlockDevice& file, std::string& error) {
    constexpr std::uint64_t kMap = 0xDC, kHeader = 0xC3FC, kNone = 0xFFFFFFFF;
    const std::uint64_t fileSize = file.size();
    char magic[6];
    if (fileSize < kHeader || !file.read(0, magic, sizeof magic) || std::memcmp(magic, "VFD1.0", 6) != 0)
        return std::nullopt;
    std::string header(kHeader, '\0');
    if (!file.read(0, header.data(), header.size())) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    std::vector<IdSector> all;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stored;
    all.reserve(160 * 26);
    stored.reserve(160 * 26);
    for (std::uint64_t i = 0; i < 160 * 26; ++i) {
        const unsigned char* e = h + kMap + 12 * i;
        if (e[0] == 0xFF) continue;
        if (e[3] > 7) {
            error = "FDD sector map with an impossible sector size";
            return std::nullopt;
        }
        IdSector s;
        s.c = e[0], s.h = e[1], s.r = e[2], s.size = 128u << e[3], s.fill = e[4];
        s.entryAt = kMap + 12 * i;
        const std::uint64_t at = u32(e + 8);
        // Virtual98 writes all ones for a sector kept as its fill byte; some tools zero.
        if (at != kNone && at != 0) {
            if (at < kHeader || at + s.size > fileSize) {
                error = "FDD sector data outside the file";
                return std::nullopt;
            }
            s.hostAt = at;
            stored.emplace_back(at, at + s.size);
        }
        all.push_back(s);
    }
    if (overlapping(stored)) {
        error = "FDD sectors' data overlap";
        return std::nullopt;
    }
    const auto layout = idLayout(all, "FDD", error);
    if (!layout) return std::nullopt;
    std::vector<FillMappedDevice::Sector> sectors(std::size_t{layout->cylinders} * layout->heads * layout->sectors);
    for (auto [lba, s] : layout->byLba) sectors[lba] = {true, s->entryAt, s->hostAt, s->fill};
    const bool writeProtected = u16(h + 0x88) != 0;
    return idDisk("FDD", *layout,
                  std::make_unique<FillMappedDevice>(file, std::move(sectors), layout->sectorSize, writeProtected),
                  writeProtected);
}

std::optional<Disk> openNfd(BlockDevice& file, std::string& error) {
    unsigned char h[0x120];
    const std::uint64_t fileSize = file.size();
    if (fileSize < sizeof h || !file.read(0, h, sizeof h)) return std::nullopt;
    const bool r0 = std::memcmp(h, "T98FDDIMAGE.R0", 15) == 0, r1 = std::memcmp(h, "T98FDDIMAGE.R1", 15) == 0;
    if (!r0 && !r1) return std::nullopt;
    const char* format = r0 ? "NFD r0" : "NFD r1";
    const std::uint64_t headSize = u32(h + 0x110);
    // r0: one 16-byte ID for each of 26 sectors of 163 tracks; r1: a table
    // of 164 tracks, each an ID block inside the header.
    constexpr std::uint64_t kR0Ids = 0x120 + 163 * 26 * 16, kR1Table = 0x3C0;
    if (headSize < (r0 ? kR0Ids : kR1Table) || headSize > fileSize) {
        error = std::string(format) + " header size outside the file";
        return std::nullopt;
    }
    // The data follows the header in the IDs' order, each sector's copies together.
    std::uint64_t data = headSize;
    std::vector<IdSector> all;
    all.reserve(164 * 26);
    auto add = [&](const unsigned char* id, unsigned retries) {
        if (id[3] > 7) {
            error = std::string(format) + " sector ID with an impossible sector size";
            return false;
        }
        IdSector s;
        s.c = id[0], s.h = id[1], s.r = id[2], s.size = 128u << id[3], s.copies = 1 + retries, s.hostAt = data;
        data += std::uint64_t{s.size} * s.copies;
        all.push_back(s);
        if (data > fileSize) error = std::string(format) + " sector data past the end of the file";
        return data <= fileSize;
    };
    std::string ids;
    if (r0) {
        ids.resize(kR0Ids - 0x120);
        if (!file.read(0x120, ids.data(), ids.size())) return std::nullopt;
        for (std::size_t i = 0; i < 163 * 26; ++i) {
            const auto* id = reinterpret_cast<const unsigned char*>(ids.data()) + 16 * i;
            if (id[0] != 0xFF && !add(id, 0)) return std::nullopt;
        }
    } else {
        unsigned char table[164 * 4];
        if (!file.read(0x120, table, sizeof table)) return std::nullopt;
        for (int t = 0; t < 164; ++t) {
            const std::uint64_t at = u32(table + 4 * t);
            if (at == 0) continue;
            unsigned char track[16];
            if (at < kR1Table || at + 16 > headSize || !file.read(at, track, sizeof track)) {
                error = "NFD r1 track table points outside the header";
                return std::nullopt;
            }
            const std::uint64_t sectors = u16(track), specials = u16(track + 2);
            if (at + 16 + (sectors + specials) * 16 > headSize) {
                error = "NFD r1 track's IDs run past the header";
                return std::nullopt;
            }
            ids.resize((sectors + specials) * 16);
            if (!file.read(at + 16, ids.data(), ids.size())) return std::nullopt;
            const auto* id = reinterpret_cast<const unsigned char*>(ids.data());
            for (std::uint64_t i = 0; i < sectors; ++i)
                if (!add(id + 16 * i, id[16 * i + 10])) return std::nullopt;
            // Special reads' data (copy protections), never part of the volume.
            for (std::uint64_t i = sectors; i < sectors + specials; ++i)
                data += std::uint64_t{u32(id + 16 * i + 10)} * (1 + id[16 * i + 9]);
            if (data > fileSize) {
                error = "NFD r1 special data past the end of the file";
                return std::nullopt;
            }
        }
    }
    const auto layout = idLayout(all, format, error);
    if (!layout) return std::nullopt;
    return mappedDisk(file, format, *layout, h[0x114] != 0);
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

std::optional<Disk> openRawVolume(BlockDevice& file, std::string& error) {
    // A partition's bytes alone (what `dd` of one gives): sector 0 is a FAT
    // boot record that adds up, and the volume fits the file.
    std::string ignored;
    const auto boot = readBootRecord(file, ignored);
    (void)error;
    if (!boot) return std::nullopt;
    unsigned char b[0x1C];
    if (!file.read(0, b, sizeof b)) return std::nullopt;
    const std::uint32_t sectors = u16(b + 0x18), heads = u16(b + 0x1A);
    const std::uint64_t track = std::uint64_t{sectors} * heads;
    return linear(file, "raw volume", DiskKind::Floppy, 0, file.size(), boot->sectorSize, sectors, heads,
                  track == 0 ? 0 : static_cast<std::uint32_t>(boot->totalSectors / track));
}

namespace {

// Magic strings first, then the self-describing headers, then sizes; D88
// (nullptr here) takes the number of the disk.
using Reader = std::optional<Disk> (*)(BlockDevice&, std::string&);
constexpr Reader kReaders[] = {openNhd,    openNfd,       openVirtual98,   openFdd,      nullptr,
                               openAnex86, openRawFloppy, openRawHardDisk, openRawVolume};

}  // namespace

std::optional<Disk> openContainer(BlockDevice& file, std::string& error, unsigned disk) {
    for (Reader reader : kReaders) {
        error.clear();
        if (auto d = reader ? reader(file, error) : openD88(file, error, disk)) return d;
        if (!error.empty()) return std::nullopt;
    }
    error = "not a disk image of a known format (FDI, HDI, NHD, HDD, FDD, NFD, D88, raw disk or volume)";
    return std::nullopt;
}

std::vector<DiskRecord> diskRecords(BlockDevice& file) {
    // A file that a reader before D88 claims, sound or not, is never D88.
    for (Reader reader : kReaders) {
        if (!reader) return d88Records(file);
        std::string error;
        if (reader(file, error) || !error.empty()) return {};
    }
    return {};
}

}  // namespace vexa::image
