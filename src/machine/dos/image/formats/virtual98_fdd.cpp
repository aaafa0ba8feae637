// Virtual98's FDD floppy images: a header that maps every sector by its ID,
// then the sectors' data in any order; a sector of one byte repeated may be
// kept as that fill byte alone.
//
//   0x0000  "VFD1.0"           marks the format (a version digit follows)
//   0x0008  comment            128 bytes
//   0x0088  u16 write-protect  non-zero: protected
//   0x00DC  sector map         160 tracks × 26 entries of 12 bytes:
//             +0 C (0xFF: no sector), +1 H, +2 R, +3 N (128 << N bytes),
//             +4 fill byte (0xFF: stored), +5 a byte of its own, +6 the
//             density (0: FM), +7 a byte of its own,
//             +8 u32 data offset (0xFFFFFFFF: the fill byte alone; 0 from some tools)
//   0xC3FC                     the header ends; the sectors' data
#include "machine/dos/image/container.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "machine/dos/image/formats/sector_map.h"
#include "machine/dos/image/formats/track_formats.h"
#include "machine/dos/image/formats/track_writing.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

constexpr char kMagic[] = "VFD1.0";  // without its NUL: a version digit follows
constexpr std::uint64_t kComment = 0x08, kCommentLength = 0x80, kWriteProtect = 0x88, kMap = 0xDC, kHeader = 0xC3FC;
constexpr std::uint64_t kTrackEntries = 26, kEntries = 160 * kTrackEntries, kEntry = 12;
constexpr std::size_t kC = 0, kH = 1, kR = 2, kN = 3, kFill = 4, kOwn = 5, kDensity = 6, kDataAt = 8;
constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr unsigned kNoSector = 0xFF;  // as an entry's C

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
            if (!base_.write(s->entryAt + kDataAt, at, sizeof at)) return false;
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

// The sectors of the FDD whose header is `h` into `all`; false, with
// `error`, when its map does not add up.
bool fddSectors(const unsigned char* h, std::uint64_t fileSize, std::vector<IdSector>& all, std::string& error) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stored;
    all.reserve(kEntries);
    stored.reserve(kEntries);
    for (std::uint64_t i = 0; i < kEntries; ++i) {
        const unsigned char* e = h + kMap + kEntry * i;
        if (e[kC] == kNoSector) continue;
        if (e[kN] > 7) {
            error = "FDD sector map with an impossible sector size";
            return false;
        }
        IdSector s;
        s.c = e[kC], s.h = e[kH], s.r = e[kR], s.size = s.stored = 128u << e[kN], s.fill = e[kFill];
        s.entryAt = kMap + kEntry * i;
        s.track = static_cast<unsigned>(i / kTrackEntries);
        s.fm = e[kDensity] == 0;
        const std::uint64_t at = u32(e + kDataAt);
        // Virtual98 writes all ones for a sector kept as its fill byte; some tools zero.
        if (at != kNone && at != 0) {
            if (at < kHeader || at + s.size > fileSize) {
                error = "FDD sector data outside the file";
                return false;
            }
            s.hostAt = at;
            stored.emplace_back(at, at + s.size);
        }
        s.filled = s.hostAt == 0;
        all.push_back(s);
    }
    if (overlapping(stored)) {
        error = "FDD sectors' data overlap";
        return false;
    }
    return true;
}

// The header of an FDD file; empty when the file is none.
std::string fddHeader(BlockDevice& file) {
    char magic[sizeof kMagic - 1];
    if (file.size() < kHeader || !file.read(0, magic, sizeof magic) || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return {};
    std::string header(kHeader, '\0');
    if (!file.read(0, header.data(), header.size())) return {};
    return header;
}

}  // namespace

std::optional<Disk> openFdd(BlockDevice& file, std::string& error, unsigned) {
    const std::string header = fddHeader(file);
    if (header.empty()) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    std::vector<IdSector> all;
    if (!fddSectors(h, file.size(), all, error)) return std::nullopt;
    const auto layout = idLayout(all, "FDD", error);
    if (!layout) return std::nullopt;
    std::vector<FillMappedDevice::Sector> sectors(std::size_t{layout->cylinders} * layout->heads * layout->sectors);
    for (auto [lba, s] : layout->byLba) sectors[lba] = {true, s->entryAt, s->hostAt, s->fill};
    const bool writeProtected = u16(h + kWriteProtect) != 0;
    return idDisk("FDD", *layout,
                  std::make_unique<FillMappedDevice>(file, std::move(sectors), layout->sectorSize, writeProtected),
                  writeProtected);
}

std::optional<DiskTracks> describeFdd(std::shared_ptr<BlockDevice> file, unsigned, std::string& error) {
    const std::string header = fddHeader(*file);
    if (header.empty()) return std::nullopt;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    std::vector<IdSector> all;
    if (!fddSectors(h, file->size(), all, error)) return std::nullopt;
    auto d = listedDisk("FDD", std::move(file), all, error);
    if (!d) return std::nullopt;
    d->name = nulEnded(h + kComment, kCommentLength);
    d->writeProtected = u16(h + kWriteProtect) != 0;
    d->media = mediaOf(d->sectorSize, d->sectors, d->cylinders);
    return d;
}

namespace {

std::string fddRefusal(const std::vector<Track>& tracks) {
    for (const Track& t : tracks) {
        if (t.number >= kEntries / kTrackEntries)
            return "track " + std::to_string(t.number) + " lies past the 160 tracks an FDD holds";
        if (t.sectors.size() > kTrackEntries)
            return "track " + std::to_string(t.number) + " holds " + std::to_string(t.sectors.size()) +
                   " sectors, past the 26 an FDD holds";
        for (const TrackSector& s : t.sectors) {
            if (s.c == kNoSector) return sectorText(s) + ": an FDD marks a place without a sector by C 255";
            if (std::string why = markRefusal(s, "an FDD", true, false); !why.empty()) return why;
        }
    }
    return {};
}

}  // namespace

// As Virtual98 keeps a disk: a sector of one byte repeated as that byte
// alone (but for 0xFF, which marks a stored sector), the others stored one
// after another from the header's end.
bool writeFdd(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    c.refusal = familyRefusal(disks, "an FDD", false);
    if (!c.refusal.empty()) return false;
    const DiskTracks& d = disks.front();
    const std::vector<Track> tracks = tracksOf(d);
    c.refusal = fddRefusal(tracks);
    if (!c.refusal.empty()) return false;
    noteHeader(d, "an FDD", kCommentLength - 1, true, c);
    if (!out) return true;
    std::string header(kHeader, '\0');
    auto* h = reinterpret_cast<unsigned char*>(header.data());
    std::copy_n(kMagic, sizeof kMagic - 1, h);
    h[sizeof kMagic - 1] = '0';
    std::copy_n(d.name.begin(), std::min<std::size_t>(d.name.size(), kCommentLength - 1), h + kComment);
    put16(h + kWriteProtect, d.writeProtected ? 1 : 0);
    std::fill(h + kMap, h + kMap + kEntries * kEntry, 0xFF);
    // The stored sectors' data, in the order it follows the header: the map
    // is written first, and needs to know which sectors are stored.
    std::string data, bytes;
    for (const Track& t : tracks)
        for (std::size_t i = 0; i < t.sectors.size(); ++i) {
            const TrackSector& s = t.sectors[i];
            bytes.resize(s.size);
            if (!readSector(d, s, bytes.data())) return false;
            unsigned char* e = h + kMap + kEntry * (t.number * kTrackEntries + i);
            e[kC] = static_cast<unsigned char>(s.c), e[kH] = static_cast<unsigned char>(s.h);
            e[kR] = static_cast<unsigned char>(s.r), e[kN] = static_cast<unsigned char>(std::countr_zero(s.size) - 7);
            e[kDensity] = s.fm ? 0 : 1;
            e[kOwn] = 0, e[kOwn + 2] = 0;
            const bool filled = bytes.find_first_not_of(bytes[0]) == std::string::npos && bytes[0] != '\xFF';
            e[kFill] = filled ? static_cast<unsigned char>(bytes[0]) : 0xFF;
            put32(e + kDataAt, filled ? kNone : static_cast<std::uint32_t>(kHeader + data.size()));
            if (!filled) data += bytes;
        }
    Appender a(*out);
    return a.add(header) && a.add(data) && a.finish();
}

}  // namespace vexa::image
