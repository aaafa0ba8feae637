// What the floppy containers that address their sectors by ID share (D88,
// FDD, NFD): from the sectors found in the file, the volume's in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/dos/image/block_device.h"
#include "machine/dos/image/container.h"
#include "machine/dos/image/disk_tracks.h"

namespace vexa::image {

// A sector of a floppy container that addresses its sectors by ID: as a
// track holds it (its data in the file at hostAt, 0 when stored only as its
// fill byte), and where the container keeps it.
struct IdSector : TrackSector {
    std::uint32_t copies = 1;   // copies one after another (NFD's retry data)
    std::uint64_t entryAt = 0;  // its map entry in the file (FDD)
};

// The volume's sectors in order: those of the usual size whose data the
// file holds whole, by (C, H, R), the first of two with one address. Odd ones (a track 0 of another density)
// are left out, as are addresses outside a floppy's range.
struct IdLayout {
    std::uint32_t sectorSize = 0, sectors = 0, heads = 0, cylinders = 0;
    std::vector<std::pair<std::uint64_t, const IdSector*>> byLba;
};

// The layout of `all`, which it points into; nullopt, with `error` naming
// `format`, when no volume can be made of them.
std::optional<IdLayout> idLayout(const std::vector<IdSector>& all, const std::string& format, std::string& error);

// The floppy of layout `l` on `bytes`.
Disk idDisk(const char* format, const IdLayout& l, std::unique_ptr<BlockDevice> bytes, bool writeProtected);

// The floppy of layout `l`, each sector read where its data lies in `file`.
Disk mappedDisk(BlockDevice& file, const char* format, const IdLayout& l, bool writeProtected);

// The disk of `format` on `file` as the tracks of `all` (in the file's
// order, each track's sectors together), by their numbers, its geometry
// from the sectors of the usual size; nullopt, with `error`, as idLayout.
std::optional<DiskTracks> listedDisk(const char* format, std::shared_ptr<BlockDevice> file,
                                     const std::vector<IdSector>& all, std::string& error);

}  // namespace vexa::image
