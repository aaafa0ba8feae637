// D88 floppy images (D98, D77, D68 alike): one or more disks one after
// another, each a header and then its tracks, each track its sectors, each
// sector a header before its data. A sector is found by its ID, never by
// its place.
//
// A disk's header, 0x2B0 bytes (0x2A0 from older tools, whose track table
// has 160 entries: its first offset tells which):
//   0x000  name               17 bytes, Shift-JIS, NUL-ended
//   0x011  reserved           9 bytes
//   0x01A  write-protect      non-zero: protected
//   0x01B  media              0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD
//   0x01C  u32 disk size      its bytes, header included: the next disk starts there
//   0x020  u32 track offsets  164 (or 160), from the disk's start; 0: no track
// A sector's header, 16 bytes:
//   0x0    C, H, R, N         its ID; 128 << N bytes
//   0x4    u16 sectors        in its track (the track's first sector says)
//   0x6    density, deleted mark, status, 5 reserved
//   0xE    u16 data size      the bytes that follow the header
#include "machine/dos/image/container.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "machine/dos/image/formats/sector_map.h"
#include "machine/dos/image/formats/track_formats.h"
#include "machine/dos/image/formats/track_writing.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

constexpr std::size_t kName = 0x00, kNameLength = 17, kWriteProtect = 0x1A, kMedia = 0x1B, kDiskSize = 0x1C,
                      kTracks = 0x20;
constexpr std::uint64_t kHeader = 0x2B0, kOldHeader = 0x2A0;
constexpr int kTrackCount = 164, kOldTrackCount = 160;
constexpr unsigned kMostSectors = 64;  // a track's, of any density and size
constexpr std::size_t kC = 0, kH = 1, kR = 2, kN = 3, kSectorCount = 4, kDensity = 6, kDeleted = 7, kStatus = 8,
                      kDataSize = 0xE, kSectorHeader = 16;
constexpr unsigned char kFm = 0x40, kDeletedMark = 0x10, kDeletedRead = 0x10;

bool d88Media(unsigned char m) { return m == 0x00 || m == 0x10 || m == 0x20 || m == 0x30 || m == 0x40; }

// The header size that a D88 disk's track table implies (0x2B0, or 0x2A0 of
// older tools); 0 when none is non-zero, -1 when its first points elsewhere.
long d88HeaderSize(const unsigned char* h) {
    for (int t = 0; t < kTrackCount; ++t)
        if (const std::uint64_t at = u32(h + kTracks + 4 * t); at != 0)
            return at == kHeader || at == kOldHeader ? static_cast<long>(at) : -1;
    return 0;
}

// The sectors of the track at `at` of the disk at `base`, the next track
// (or the disk's end) at `end`, added to `all`; false, with `error`, when
// they do not add up.
bool d88Track(BlockDevice& file, std::uint64_t base, std::uint64_t at, std::uint64_t end, bool last, unsigned number,
              std::string& buffer, std::vector<IdSector>& all, std::string& error) {
    constexpr std::uint64_t kLongestTrack = kMostSectors * (kSectorHeader + 0xFFFF);
    buffer.resize(static_cast<std::size_t>(std::min(end - at, kLongestTrack)));
    if (!file.read(base + at, buffer.data(), buffer.size())) {
        error = "D88 track past the end of the file";
        return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
    std::uint64_t p = 0;
    unsigned count = 1;
    for (unsigned i = 0; i < count; ++i) {
        if (p + kSectorHeader > buffer.size()) {
            error = last ? "D88 sector past the end of the disk" : "D88 sectors overlap (a track runs into the next)";
            return false;
        }
        const unsigned char* s = b + p;
        if (i == 0) count = u16(s + kSectorCount);
        if (count == 0 || count > kMostSectors || s[kN] > 7) {
            error = "D88 track with an impossible sector header";
            return false;
        }
        const std::uint32_t dataSize = u16(s + kDataSize);
        if (p + kSectorHeader + dataSize > buffer.size()) {
            error = last ? "D88 sector past the end of the disk" : "D88 sectors overlap (a track runs into the next)";
            return false;
        }
        IdSector sector;
        sector.c = s[kC], sector.h = s[kH], sector.r = s[kR], sector.size = 128u << s[kN], sector.stored = dataSize;
        sector.hostAt = base + at + p + kSectorHeader;
        sector.track = number;
        sector.fm = s[kDensity] == kFm;
        sector.deleted = s[kDeleted] != 0;
        // A deleted mark read cleanly is a status of its own to D88.
        sector.status = s[kStatus] == kDeletedRead ? 0 : s[kStatus];
        all.push_back(sector);
        p += kSectorHeader + dataSize;
    }
    return true;
}

// The sectors of the D88 disk whose header is `h`, `base` bytes into the
// file, into `all`; false, with `error`, when they do not add up.
bool d88Sectors(BlockDevice& file, const unsigned char* h, std::uint64_t base, std::vector<IdSector>& all,
                std::string& error) {
    const std::uint64_t diskSize = u32(h + kDiskSize);
    const long header = d88HeaderSize(h);
    if (header <= 0) {
        error = "D88 disk without sectors";
        return false;
    }
    // Older tools wrote 160 tracks and a shorter header: what lies past it is data.
    std::vector<std::pair<std::uint64_t, unsigned>> tracks;  // offset, number
    for (int t = 0; t < (header == kOldHeader ? kOldTrackCount : kTrackCount); ++t)
        if (const std::uint64_t at = u32(h + kTracks + 4 * t); at != 0) tracks.emplace_back(at, t);
    std::sort(tracks.begin(), tracks.end());
    if (tracks.front().first < static_cast<std::uint64_t>(header) || tracks.back().first >= diskSize) {
        error = "D88 track table points outside the disk";
        return false;
    }
    if (std::adjacent_find(tracks.begin(), tracks.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }) != tracks.end()) {
        error = "D88 sectors overlap (two tracks at one offset)";
        return false;
    }
    // A track's sectors lie between it and the next track, so no sector
    // shares a byte with another's header or data; each track is read whole.
    std::string buffer;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const std::uint64_t end = t + 1 < tracks.size() ? tracks[t + 1].first : diskSize;
        if (!d88Track(file, base, tracks[t].first, end, end == diskSize, tracks[t].second, buffer, all, error))
            return false;
    }
    return true;
}

// The disk of a D88 file whose header is `h`, `base` bytes into the file.
std::optional<Disk> d88Disk(BlockDevice& file, const unsigned char* h, std::uint64_t base, std::string& error) {
    std::vector<IdSector> all;
    if (!d88Sectors(file, h, base, all, error)) return std::nullopt;
    const auto layout = idLayout(all, "D88", error);
    if (!layout) return std::nullopt;
    return mappedDisk(file, "D88", *layout, h[kWriteProtect] != 0);
}

}  // namespace

// The first disk's header marks the format; the disks after it follow one
// another, each its size on from the last, as long as one is there.
std::vector<DiskRecord> d88Records(BlockDevice& file) {
    std::vector<DiskRecord> disks;
    const std::uint64_t fileSize = file.size();
    unsigned char h[kHeader];
    for (std::uint64_t at = 0; at < fileSize && fileSize - at >= kHeader;) {
        if (!file.read(at, h, sizeof h)) break;
        const std::uint64_t size = u32(h + kDiskSize);
        const long header = d88HeaderSize(h);
        if (!d88Media(h[kMedia]) || header < 0 || (disks.empty() && header == 0) || size < kOldHeader ||
            size > fileSize - at)
            break;
        DiskRecord r;
        r.offset = at;
        r.size = size;
        r.name.assign(reinterpret_cast<const char*>(h + kName), kNameLength);
        r.name.resize(std::min(r.name.find('\0'), r.name.size()));
        r.media = h[kMedia];
        disks.push_back(std::move(r));
        at += size;
    }
    return disks;
}

std::optional<Disk> openD88(BlockDevice& file, std::string& error, unsigned wanted) {
    const std::vector<DiskRecord> records = d88Records(file);
    if (records.empty()) return std::nullopt;
    return openD88Disk(file, records, wanted == 0 ? 1 : wanted, error);
}

std::optional<Disk> openD88Disk(BlockDevice& file, const std::vector<DiskRecord>& records, unsigned wanted,
                                std::string& error) {
    const auto disks = static_cast<unsigned>(records.size());
    unsigned char h[kHeader];
    if (wanted == 0 || wanted > disks || !file.read(records[wanted - 1].offset, h, sizeof h)) {
        error = "D88 file holds " + std::to_string(disks) + (disks == 1 ? " disk" : " disks") + ": no disk " +
                std::to_string(wanted);
        return std::nullopt;
    }
    auto d = d88Disk(file, h, records[wanted - 1].offset, error);
    if (d) d->disks = disks, d->disk = wanted;
    if (!d && disks > 1) error = "disk " + std::to_string(wanted) + ": " + error;
    return d;
}

// The file's records read once, however many disks are described.
std::optional<std::vector<DiskTracks>> describeD88(std::shared_ptr<BlockDevice> file, unsigned wanted,
                                                   std::string& error) {
    const std::vector<DiskRecord> records = d88Records(*file);
    if (wanted > records.size()) {
        error = "D88 file without disk " + std::to_string(wanted);
        return std::nullopt;
    }
    std::vector<DiskTracks> disks;
    for (unsigned n = wanted == 0 ? 1 : wanted; n <= (wanted == 0 ? records.size() : wanted); ++n) {
        const DiskRecord& r = records[n - 1];
        unsigned char h[kHeader];
        std::vector<IdSector> all;
        auto d = file->read(r.offset, h, sizeof h) && d88Sectors(*file, h, r.offset, all, error)
                     ? listedDisk("D88", file, all, error)
                     : std::nullopt;
        if (!d) {
            if (error.empty()) error = "the disk cannot be read";
            if (records.size() > 1) error = "disk " + std::to_string(n) + ": " + error;
            return std::nullopt;
        }
        d->name = r.name, d->writeProtected = h[kWriteProtect] != 0, d->media = h[kMedia];
        disks.push_back(std::move(*d));
    }
    return disks;
}

namespace {

// What of one disk a D88 cannot hold; empty when it holds all of it.
std::string d88Refusal(const DiskTracks& d) {
    if (std::string why = familyRefusal({d}, "a D88", false); !why.empty()) return why;
    // The name opens the file, where the formats tried before D88 have their marks.
    for (const char* mark : {"T98HDDIMAGE.R0", "T98FDDIMAGE.R", "VHD1.00", "VFD1.0"})
        if (d.name.compare(0, std::strlen(mark), mark) == 0)
            return "the disk name \"" + d.name.substr(0, kNameLength) +
                   "\" starts as another container's header does: the D88 would be read as that";
    for (const Track& t : tracksOf(d)) {
        if (t.number >= kTrackCount)
            return "track " + std::to_string(t.number) + " lies past the " + std::to_string(kTrackCount) +
                   " tracks a D88 holds";
        if (t.sectors.size() > kMostSectors)
            return "track " + std::to_string(t.number) + " holds " + std::to_string(t.sectors.size()) +
                   " sectors, past the " + std::to_string(kMostSectors) + " of a D88 track";
        for (TrackSector s : t.sectors) {
            s.stored = s.size;  // a D88 keeps any length of data
            if (std::string why = markRefusal(s, "a D88", true, true); !why.empty()) return why;
        }
    }
    return {};
}

// One disk of a D88 file: its header, then each track's sectors, each
// after its own header.
bool writeD88Disk(const DiskTracks& d, Appender& out) {
    const std::vector<Track> tracks = tracksOf(d);
    unsigned char h[kHeader] = {};
    std::copy_n(d.name.begin(), std::min(d.name.size(), kNameLength), h + kName);
    h[kWriteProtect] = d.writeProtected ? 0x10 : 0;
    h[kMedia] = d.media;
    std::uint64_t at = kHeader;
    for (const Track& t : tracks) {
        if (t.sectors.empty()) continue;
        put32(h + kTracks + 4 * t.number, static_cast<std::uint32_t>(at));
        for (const TrackSector& s : t.sectors) at += kSectorHeader + s.stored;
    }
    put32(h + kDiskSize, static_cast<std::uint32_t>(at));
    if (!out.add(h, sizeof h)) return false;
    std::string data;
    for (const Track& t : tracks)
        for (const TrackSector& s : t.sectors) {
            unsigned char sh[kSectorHeader] = {};
            sh[kC] = static_cast<unsigned char>(s.c), sh[kH] = static_cast<unsigned char>(s.h);
            sh[kR] = static_cast<unsigned char>(s.r), sh[kN] = static_cast<unsigned char>(std::countr_zero(s.size) - 7);
            put16(sh + kSectorCount, static_cast<std::uint32_t>(t.sectors.size()));
            sh[kDensity] = s.fm ? kFm : 0;
            sh[kDeleted] = s.deleted ? kDeletedMark : 0;
            sh[kStatus] = s.status != 0 ? s.status : s.deleted ? kDeletedRead : 0;
            put16(sh + kDataSize, s.stored);
            data.resize(s.stored);
            if (!readSector(d, s, data.data()) || !out.add(sh, sizeof sh) || !out.add(data)) return false;
        }
    return true;
}

}  // namespace

bool writeD88(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    for (const DiskTracks& d : disks) {
        c.refusal = d88Refusal(d);
        if (!c.refusal.empty()) {
            if (disks.size() > 1) c.refusal = "disk " + std::to_string(&d - disks.data() + 1) + ": " + c.refusal;
            return false;
        }
    }
    for (const DiskTracks& d : disks) noteHeader(d, "a D88", kNameLength, true, c);
    if (!out) return true;
    Appender a(*out);
    for (const DiskTracks& d : disks)
        if (!writeD88Disk(d, a)) return false;
    return a.finish();
}

}  // namespace vexa::image
