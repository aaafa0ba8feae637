/*
 * Turns a container's flat list of ID-addressed sectors into a floppy, either as a volume in block
 * order or as a list of tracks. idLayout chooses the sectors that make up the volume and works out
 * the geometry from them; mappedDisk lays those sectors out as pieces of one device, while
 * listedDisk takes only the geometry and keeps every sector, odd ones too. A layout points into
 * the caller's vector, which must neither go away nor be resized while the layout is in use.
 */
#include "machine/dos/image/formats/sector_map.h"

#include <algorithm>
#include <bit>

namespace vexa::image {

std::optional<IdLayout> idLayout(const std::vector<IdSector>& all, const std::string& format, std::string& error) {
    // By address, the first of equal ones kept: a sort rather than a tree,
    // as this runs at every start.
    std::vector<std::pair<std::uint32_t, const IdSector*>> found;
    found.reserve(all.size());
    for (const IdSector& s : all)
        if (s.r >= 1 && s.stored >= s.size) found.emplace_back(s.c << 16 | s.h << 8 | s.r, &s);
    const auto byAddress = [](const auto& a, const auto& b) { return a.first < b.first; };
    // The sort must be stable: equal addresses stay in the file's order, so that unique keeps the
    // first of them.
    if (!std::is_sorted(found.begin(), found.end(), byAddress)) std::stable_sort(found.begin(), found.end(), byAddress);
    found.erase(
        std::unique(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        found.end());
    if (found.empty()) {
        error = format + " image without sectors";
        return std::nullopt;
    }
    int sizes[8] = {};  // by N: 128 << N bytes
    // A size of 1024 has ten trailing zero bits and counts in slot 3. Sizes must be powers of two
    // from 128 to 16384 to stay within the array.
    for (auto [key, s] : found) ++sizes[std::countr_zero(s->size) - 7];
    IdLayout l;
    // max_element returns the first of equal counts, so a tie goes to the smaller size.
    l.sectorSize = 128u << (std::max_element(sizes, sizes + 8) - sizes);
    for (auto [key, s] : found) {
        // Sectors of another size must not stretch the geometry: 26 small ones on track 0 would
        // turn 8 sectors a track into 26.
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
    // As found is sorted, the block numbers ascend, with gaps where addresses are missing. With 2
    // heads and 8 sectors, C 1 H 0 R 3 is block (1 × 2 + 0) × 8 + 2 = 18.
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
    // The size is that of the full geometry, counting addresses that have no piece.
    const std::uint64_t size = std::uint64_t{l.cylinders} * l.heads * l.sectors * l.sectorSize;
    return idDisk(format, l, std::make_unique<MappedDevice>(file, std::move(pieces), size, writeProtected),
                  writeProtected);
}

std::optional<DiskTracks> listedDisk(const char* format, std::shared_ptr<BlockDevice> file,
                                     const std::vector<IdSector>& all, std::string& error) {
    const auto layout = idLayout(all, format, error);
    if (!layout) return std::nullopt;
    DiskTracks d;
    d.format = format;
    d.source = std::move(file);
    d.sectorSize = layout->sectorSize;
    d.sectors = layout->sectors;
    d.heads = layout->heads;
    d.cylinders = layout->cylinders;
    // A new track starts whenever the number changes, so a track whose sectors were scattered
    // through the list would appear more than once.
    for (const IdSector& s : all) {
        if (d.tracks.empty() || d.tracks.back().number != s.track) d.tracks.push_back({s.track, {}});
        d.tracks.back().sectors.push_back(s);
    }
    std::stable_sort(d.tracks.begin(), d.tracks.end(),
                     [](const Track& a, const Track& b) { return a.number < b.number; });
    return d;
}

}  // namespace vexa::image
