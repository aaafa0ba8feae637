// A disk as tracks of sectors, whatever container holds it: what every
// format's reader can give (describe*) and every format's writer takes
// (write*), so that a disk goes from one container into another with each
// sector's ID, data and marks, and what the headers say of the whole disk.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/image/block_device.h"

namespace vexa::image {

// One sector as its track holds it.
struct TrackSector {
    unsigned c = 0, h = 0, r = 0;  // its ID
    std::uint32_t size = 0;        // 128 << N, N its ID's size code
    std::uint32_t stored = 0;      // the data bytes the container keeps (a D88 may keep more or fewer)
    std::uint64_t hostAt = 0;      // where they lie in the source; 0 with `filled`
    bool filled = false;           // kept only as `fill` repeated (an FDD's)
    unsigned char fill = 0;
    unsigned track = 0;        // its track's number in a container's table: cylinder × 2 + head
    bool fm = false;           // recorded in FM (single density) rather than MFM
    bool deleted = false;      // a deleted-data address mark
    unsigned char status = 0;  // the BIOS's result reading it, as D88 and NFD keep it: 0 read cleanly
    unsigned char st[3] = {};  // the controller's ST0 to ST2 (NFD); zeros read cleanly
};

// The sectors of one track, in the order the track holds them.
struct Track {
    unsigned number = 0;  // cylinder × 2 + head, as D88, NFD and FDD number their tables
    std::vector<TrackSector> sectors;
};

struct DiskTracks {
    std::string format;  // the source's, for the lines said
    bool hard = false;   // a hard disk (its IPL and partition table), not a floppy
    std::uint32_t sectorSize = 0, sectors = 0, heads = 0, cylinders = 0;
    std::shared_ptr<BlockDevice> file;    // the image file, which `source` may be a part of
    std::shared_ptr<BlockDevice> source;  // where every sector's bytes lie
    // The tracks a container lists; empty for one that keeps the sectors in
    // order: then every track is whole, R from 1, in `linearBytes` of
    // `source` from its start, and what the geometry holds past them reads
    // as zeros.
    std::vector<Track> tracks;
    std::uint64_t linearBytes = 0;
    std::string name;  // a D88's disk name, an NFD's, FDD's, NHD's or HDD's comment: Shift-JIS, up to its NUL
    bool writeProtected = false;
    unsigned char media = 0;  // as D88 has it: 0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD
    unsigned disks = 1;       // how many the file holds (a D88 file may hold several)
};

// The disk `disk` (from 1) of the image on `file`, or with 0 every disk the
// file holds (a D88 file may hold several), which the descriptions keep (a
// file of a floppy's size as read whole now); nullopt, with `error` set,
// where the container does not open or holds what no other container could
// be given (an NFD r1's special reads, retries that differ from the first).
std::optional<std::vector<DiskTracks>> describeDisks(std::shared_ptr<BlockDevice> file, unsigned disk,
                                                     std::string& error);

// Every track of a floppy: those listed, or those a disk in order implies.
std::vector<Track> tracksOf(const DiskTracks& d);

// The `sector`'s data (its `stored` bytes) into `data`; false when they cannot be read.
bool readSector(const DiskTracks& d, const TrackSector& sector, char* data);

// What writing a disk into another container keeps and loses: `refusal`
// names the first sector or field the target cannot hold exactly (nothing
// is then written); `notKept` what of the source's header it has no place
// for, as the tool tells it.
struct Conversion {
    std::string refusal;
    std::vector<std::string> notKept;
};

// A container's writer: the disks (several only from a D88 file) into
// `out` from its byte 0; with `out` null, only what `c` would say. False,
// with `c.refusal` set, when it refuses, or with it empty when `out` could
// not be written.
using DiskWriter = bool (*)(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);

struct Container {
    const char* name;    // as --to takes it: "fdi", "d88", ...
    const char* format;  // as the lines name it: "FDI", "D88", ...
    bool hard;           // a hard-disk container
    DiskWriter write;
};

// The containers a disk can be written into, floppies' first.
const std::vector<Container>& containers();

}  // namespace vexa::image
