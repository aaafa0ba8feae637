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
//              H, R, N (128 << N bytes), then fields of its own
//          r1: 164 u32 offsets (0: no track), each of a track's ID block
//              inside the header, from 0x3C0
// An r1 track's ID block:
//   0x00   u16 sectors, u16 special reads, 12 bytes of its own
//   0x10   the sectors' IDs, 16 bytes each: C, H, R, N, ..., 0x0A retries
//          (copies of its data after the first)
//   then   the special reads' (copy protections' data, never the volume's),
//          16 bytes each: ..., 0x09 retries, 0x0A u32 data size
#include "machine/dos/image/container.h"

#include <cstring>
#include <string>
#include <vector>

#include "machine/dos/image/formats/sector_map.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

constexpr char kMagicR0[] = "T98FDDIMAGE.R0", kMagicR1[] = "T98FDDIMAGE.R1";  // with their NUL
constexpr std::uint64_t kHeaderSize = 0x110, kWriteProtect = 0x114, kIds = 0x120;
constexpr std::uint64_t kR0Sectors = 163 * 26, kR1Tracks = 164, kR1Table = 0x3C0;
constexpr std::uint64_t kId = 16, kTrackHeader = 16;
constexpr std::size_t kC = 0, kH = 1, kR = 2, kN = 3, kRetries = 0x0A, kSpecialRetries = 0x09, kSpecialSize = 0x0A;

}  // namespace

std::optional<Disk> openNfd(BlockDevice& file, std::string& error, unsigned) {
    unsigned char h[kIds];
    const std::uint64_t fileSize = file.size();
    if (fileSize < sizeof h || !file.read(0, h, sizeof h)) return std::nullopt;
    const bool r0 = std::memcmp(h, kMagicR0, sizeof kMagicR0) == 0, r1 = std::memcmp(h, kMagicR1, sizeof kMagicR1) == 0;
    if (!r0 && !r1) return std::nullopt;
    const char* format = r0 ? "NFD r0" : "NFD r1";
    const std::uint64_t headSize = u32(h + kHeaderSize);
    constexpr std::uint64_t kR0IdsEnd = kIds + kR0Sectors * kId;
    if (headSize < (r0 ? kR0IdsEnd : kR1Table) || headSize > fileSize) {
        error = std::string(format) + " header size outside the file";
        return std::nullopt;
    }
    std::uint64_t data = headSize;
    std::vector<IdSector> all;
    all.reserve(kR1Tracks * 26);
    auto add = [&](const unsigned char* id, unsigned retries) {
        if (id[kN] > 7) {
            error = std::string(format) + " sector ID with an impossible sector size";
            return false;
        }
        IdSector s;
        s.c = id[kC], s.h = id[kH], s.r = id[kR], s.size = 128u << id[kN], s.copies = 1 + retries, s.hostAt = data;
        data += std::uint64_t{s.size} * s.copies;
        all.push_back(s);
        if (data > fileSize) error = std::string(format) + " sector data past the end of the file";
        return data <= fileSize;
    };
    std::string ids;
    if (r0) {
        ids.resize(kR0IdsEnd - kIds);
        if (!file.read(kIds, ids.data(), ids.size())) return std::nullopt;
        for (std::size_t i = 0; i < kR0Sectors; ++i) {
            const auto* id = reinterpret_cast<const unsigned char*>(ids.data()) + kId * i;
            if (id[kC] != 0xFF && !add(id, 0)) return std::nullopt;
        }
    } else {
        unsigned char table[kR1Tracks * 4];
        if (!file.read(kIds, table, sizeof table)) return std::nullopt;
        for (std::uint64_t t = 0; t < kR1Tracks; ++t) {
            const std::uint64_t at = u32(table + 4 * t);
            if (at == 0) continue;
            unsigned char track[kTrackHeader];
            if (at < kR1Table || at + kTrackHeader > headSize || !file.read(at, track, sizeof track)) {
                error = "NFD r1 track table points outside the header";
                return std::nullopt;
            }
            const std::uint64_t sectors = u16(track), specials = u16(track + 2);
            if (at + kTrackHeader + (sectors + specials) * kId > headSize) {
                error = "NFD r1 track's IDs run past the header";
                return std::nullopt;
            }
            ids.resize((sectors + specials) * kId);
            if (!file.read(at + kTrackHeader, ids.data(), ids.size())) return std::nullopt;
            const auto* id = reinterpret_cast<const unsigned char*>(ids.data());
            for (std::uint64_t i = 0; i < sectors; ++i)
                if (!add(id + kId * i, id[kId * i + kRetries])) return std::nullopt;
            for (std::uint64_t i = sectors; i < sectors + specials; ++i)
                data += std::uint64_t{u32(id + kId * i + kSpecialSize)} * (1 + id[kId * i + kSpecialRetries]);
            if (data > fileSize) {
                error = "NFD r1 special data past the end of the file";
                return std::nullopt;
            }
        }
    }
    const auto layout = idLayout(all, format, error);
    if (!layout) return std::nullopt;
    return mappedDisk(file, format, *layout, h[kWriteProtect] != 0);
}

}  // namespace vexa::image
