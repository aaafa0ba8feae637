// T98-Next's NFD floppy images, of two revisions: a header that holds every
// sector's ID, then the sectors' data in the IDs' order, each sector's
// copies together.
//
//   0x000  "T98FDDIMAGE.R0\0" or "T98FDDIMAGE.R1\0"  marks the format and its revision
//   0x010  comment            256 bytes
//   0x110  u32 header size    where the data starts
//   0x114  write-protect      non-zero: protected
//   0x115  heads
//   0x120  r0: 163 tracks × 26 sector IDs of 16 bytes: C (0xFF: no sector),
//              H, R, N (128 << N bytes), MFM (0: FM), DDAM (a deleted
//              mark), the BIOS's status, ST0, ST1, ST2, the drive's PDA,
//              5 reserved; then 16 reserved bytes
//          r1: 164 u32 offsets (0: no track), each of a track's ID block
//              inside the header, from 0x3C0
// An r1 track's ID block:
//   0x00   u16 sectors, u16 special reads, 12 bytes of its own
//   0x10   the sectors' IDs, 16 bytes each: as r0's to ST2, then 0x0A
//          retries (copies of its data after the first), 0x0B the PDA
//   then   the special reads' (copy protections' data, never the volume's),
//          16 bytes each: ..., 0x09 retries, 0x0A u32 data size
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

constexpr char kMagicR0[] = "T98FDDIMAGE.R0", kMagicR1[] = "T98FDDIMAGE.R1";  // with their NUL
constexpr std::uint64_t kComment = 0x10, kCommentLength = 0x100, kHeaderSize = 0x110, kWriteProtect = 0x114,
                        kHeads = 0x115, kIds = 0x120;
constexpr std::uint64_t kR0TrackIds = 26, kR0Tracks = 163, kR0Sectors = kR0Tracks * kR0TrackIds, kR1Tracks = 164,
                        kR1Table = 0x3C0;
constexpr std::uint64_t kId = 16, kTrackHeader = 16, kR0Reserved = 16;
constexpr unsigned kNoSector = 0xFF;  // as an ID's C
constexpr std::size_t kC = 0, kH = 1, kR = 2, kN = 3, kMfm = 4, kDdam = 5, kStatus = 6, kSt0 = 7, kR0Pda = 0x0A,
                      kRetries = 0x0A, kR1Pda = 0x0B, kSpecialRetries = 0x09, kSpecialSize = 0x0A;
// The drive an ID was read in (its PDA): 2DD, 2HD of 1 MB, 1.44 MB.
constexpr unsigned char kPda2dd = 0x10, kPda2hd = 0x90, kPda144 = 0x30;

// What an NFD's IDs give: its sectors, and what no other container holds.
struct NfdSectors {
    std::vector<IdSector> all;
    unsigned specials = 0;  // r1's special reads (copy protections' data)
    unsigned char pda = 0;  // the drive's kind, as the first sector's ID names it
};

// The sectors of the NFD whose header starts with `h`; false, with `error`
// set when the IDs do not add up.
bool nfdSectors(BlockDevice& file, const unsigned char* h, bool r0, NfdSectors& found, std::string& error) {
    const std::uint64_t fileSize = file.size();
    const char* format = r0 ? "NFD r0" : "NFD r1";
    const std::uint64_t headSize = u32(h + kHeaderSize);
    constexpr std::uint64_t kR0IdsEnd = kIds + kR0Sectors * kId;
    if (headSize < (r0 ? kR0IdsEnd : kR1Table) || headSize > fileSize) {
        error = std::string(format) + " header size outside the file";
        return false;
    }
    std::uint64_t data = headSize;
    std::vector<IdSector>& all = found.all;
    all.reserve(kR1Tracks * 26);
    auto add = [&](const unsigned char* id, unsigned track, unsigned retries) {
        if (id[kN] > 7) {
            error = std::string(format) + " sector ID with an impossible sector size";
            return false;
        }
        IdSector s;
        s.c = id[kC], s.h = id[kH], s.r = id[kR], s.size = s.stored = 128u << id[kN], s.copies = 1 + retries;
        s.hostAt = data, s.track = track;
        s.fm = id[kMfm] == 0, s.deleted = id[kDdam] != 0, s.status = id[kStatus];
        std::copy_n(id + kSt0, 3, s.st);
        if (all.empty()) found.pda = id[r0 ? kR0Pda : kR1Pda];
        data += std::uint64_t{s.size} * s.copies;
        all.push_back(s);
        if (data > fileSize) error = std::string(format) + " sector data past the end of the file";
        return data <= fileSize;
    };
    std::string ids;
    if (r0) {
        ids.resize(kR0IdsEnd - kIds);
        if (!file.read(kIds, ids.data(), ids.size())) return false;
        for (std::size_t i = 0; i < kR0Sectors; ++i) {
            const auto* id = reinterpret_cast<const unsigned char*>(ids.data()) + kId * i;
            if (id[kC] != kNoSector && !add(id, static_cast<unsigned>(i / kR0TrackIds), 0)) return false;
        }
        return true;
    }
    unsigned char table[kR1Tracks * 4];
    if (!file.read(kIds, table, sizeof table)) return false;
    for (std::uint64_t t = 0; t < kR1Tracks; ++t) {
        const std::uint64_t at = u32(table + 4 * t);
        if (at == 0) continue;
        unsigned char track[kTrackHeader];
        if (at < kR1Table || at + kTrackHeader > headSize || !file.read(at, track, sizeof track)) {
            error = "NFD r1 track table points outside the header";
            return false;
        }
        const std::uint64_t sectors = u16(track), specials = u16(track + 2);
        if (at + kTrackHeader + (sectors + specials) * kId > headSize) {
            error = "NFD r1 track's IDs run past the header";
            return false;
        }
        ids.resize((sectors + specials) * kId);
        if (!file.read(at + kTrackHeader, ids.data(), ids.size())) return false;
        const auto* id = reinterpret_cast<const unsigned char*>(ids.data());
        for (std::uint64_t i = 0; i < sectors; ++i)
            if (!add(id + kId * i, static_cast<unsigned>(t), id[kId * i + kRetries])) return false;
        for (std::uint64_t i = sectors; i < sectors + specials; ++i)
            data += std::uint64_t{u32(id + kId * i + kSpecialSize)} * (1 + id[kId * i + kSpecialRetries]);
        found.specials += static_cast<unsigned>(specials);
        if (data > fileSize) {
            error = "NFD r1 special data past the end of the file";
            return false;
        }
    }
    return true;
}

// The first 0x120 bytes of an NFD and whether it is r0; nullopt when the
// file is no NFD.
std::optional<bool> nfdHeader(BlockDevice& file, unsigned char* h) {
    if (file.size() < kIds || !file.read(0, h, kIds)) return std::nullopt;
    if (std::memcmp(h, kMagicR0, sizeof kMagicR0) == 0) return true;
    if (std::memcmp(h, kMagicR1, sizeof kMagicR1) == 0) return false;
    return std::nullopt;
}

}  // namespace

std::optional<Disk> openNfd(BlockDevice& file, std::string& error, unsigned) {
    unsigned char h[kIds];
    const auto r0 = nfdHeader(file, h);
    if (!r0) return std::nullopt;
    NfdSectors found;
    if (!nfdSectors(file, h, *r0, found, error)) return std::nullopt;
    const char* format = *r0 ? "NFD r0" : "NFD r1";
    const auto layout = idLayout(found.all, format, error);
    if (!layout) return std::nullopt;
    return mappedDisk(file, format, *layout, h[kWriteProtect] != 0);
}

namespace {

// An r1 sector read more than once keeps one read only where every retry
// gave the same bytes; false, with `error`, where they differ (weak bits).
bool retriesAgree(BlockDevice& file, const IdSector& s, std::string& error) {
    std::string first(s.size, '\0'), again(s.size, '\0');
    if (!file.read(s.hostAt, first.data(), first.size())) return false;
    for (std::uint32_t k = 1; k < s.copies; ++k)
        if (!file.read(s.hostAt + std::uint64_t{k} * s.size, again.data(), again.size()) || again != first) {
            error = sectorText(s) + " was read " + std::to_string(s.copies) +
                    " times with different bytes (copy protection): no other container keeps more than one read";
            return false;
        }
    return true;
}

}  // namespace

std::optional<DiskTracks> describeNfd(std::shared_ptr<BlockDevice> file, unsigned, std::string& error) {
    unsigned char h[kIds];
    const auto r0 = nfdHeader(*file, h);
    if (!r0) return std::nullopt;
    NfdSectors found;
    if (!nfdSectors(*file, h, *r0, found, error)) return std::nullopt;
    const char* format = *r0 ? "NFD r0" : "NFD r1";
    if (found.specials > 0) {
        error = std::string(format) + " holds " + std::to_string(found.specials) +
                (found.specials == 1 ? " special read" : " special reads") +
                " (copy protection's data): no other container keeps them";
        return std::nullopt;
    }
    for (const IdSector& s : found.all)
        if (s.copies > 1 && !retriesAgree(*file, s, error)) return std::nullopt;
    auto d = listedDisk(format, std::move(file), found.all, error);
    if (!d) return std::nullopt;
    d->name = nulEnded(h + kComment, kCommentLength);
    d->writeProtected = h[kWriteProtect] != 0;
    d->media = found.pda == kPda2dd ? 0x10 : 0x20;
    return d;
}

bool writeNfd(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c) {
    c.refusal = familyRefusal(disks, "an NFD", false);
    if (!c.refusal.empty()) return false;
    const DiskTracks& d = disks.front();
    const std::vector<Track> tracks = tracksOf(d);
    for (const Track& t : tracks) {
        if (t.number >= kR0Tracks || t.sectors.size() > kR0TrackIds) {
            c.refusal = (t.number >= kR0Tracks ? "track " + std::to_string(t.number) + " lies past the 163 tracks"
                                               : "track " + std::to_string(t.number) + " holds " +
                                                     std::to_string(t.sectors.size()) + " sectors, past the 26") +
                        " an NFD r0 holds";
            return false;
        }
        for (const TrackSector& s : t.sectors) {
            if (s.c == kNoSector) {
                c.refusal = sectorText(s) + ": an NFD marks a place without a sector by C 255";
                return false;
            }
            if (c.refusal = markRefusal(s, "an NFD", true, true, true); !c.refusal.empty()) return false;
        }
    }
    noteHeader(d, "an NFD", kCommentLength - 1, true, c);
    if (!out) return true;
    const unsigned char pda = d.media == 0x10 || d.media == 0x00       ? kPda2dd
                              : d.sectorSize == 512 && d.sectors == 18 ? kPda144
                                                                       : kPda2hd;
    std::string header(kIds + kR0Sectors * kId + kR0Reserved, '\0');
    auto* h = reinterpret_cast<unsigned char*>(header.data());
    std::copy_n(kMagicR0, sizeof kMagicR0, h);
    std::copy_n(d.name.begin(), std::min<std::size_t>(d.name.size(), kCommentLength - 1), h + kComment);
    put32(h + kHeaderSize, static_cast<std::uint32_t>(header.size()));
    h[kWriteProtect] = d.writeProtected ? 1 : 0;
    h[kHeads] = static_cast<unsigned char>(d.heads);
    for (std::uint64_t i = 0; i < kR0Sectors; ++i) h[kIds + kId * i + kC] = kNoSector;
    for (const Track& t : tracks)
        for (std::size_t i = 0; i < t.sectors.size(); ++i) {
            const TrackSector& s = t.sectors[i];
            unsigned char* id = h + kIds + kId * (t.number * kR0TrackIds + i);
            id[kC] = static_cast<unsigned char>(s.c), id[kH] = static_cast<unsigned char>(s.h);
            id[kR] = static_cast<unsigned char>(s.r), id[kN] = static_cast<unsigned char>(std::countr_zero(s.size) - 7);
            id[kMfm] = s.fm ? 0 : 1, id[kDdam] = s.deleted ? 1 : 0, id[kStatus] = s.status;
            std::copy_n(s.st, 3, id + kSt0);
            id[kR0Pda] = pda;
        }
    DiskTracks listed = d;
    listed.tracks = tracks;
    return writeInOrder(listed, header, 0, *out);
}

}  // namespace vexa::image
