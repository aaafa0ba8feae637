/*
 * Describes the disks of an image file as tracks of sectors, and lists the writers that take such
 * descriptions. describeDisks opens the container, then lets the format's own describer, or the
 * one here for sectors kept in order, fill in the description. Disks kept in order carry no track
 * list; tracksOf makes one when asked, and readSector fetches the data of a sector found there.
 * Sector data is read through `source`, which may in turn read through `file`, so a description
 * has to hold on to both.
 */
#include "machine/dos/image/disk_tracks.h"

#include <cstring>
#include <utility>

#include "machine/dos/image/container.h"
#include "machine/dos/image/formats/track_formats.h"
#include "machine/dos/image/formats/track_writing.h"
#include "machine/dos/image/partition_choice.h"

namespace vexa::image {

namespace {

// A floppy's file held in memory, read in one call: its sectors are then
// read at memory's speed rather than a call each.
class HeldFile : public BlockDevice {
public:
    explicit HeldFile(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, void* data, std::size_t n) override {
        // Compared by subtraction, since `offset + n` could wrap round and pass.
        if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
        std::memcpy(data, bytes_.data() + offset, n);
        return true;
    }
    bool write(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return true; }
    // The copy is for reading only: a write here would never reach the image file.
    bool beginWrite() override { return false; }
    void endWrite() override {}

private:
    std::string bytes_;
};

// 16 MiB, a limit on size alone: a hard-disk image no larger than this is held in memory too.
constexpr std::uint64_t kHeldFile = 16 << 20;  // larger than any floppy's file

// A disk whose container keeps its sectors in order: its geometry, the
// header's comment, a raw hard disk's geometry as its partitions show it.
std::optional<DiskTracks> describeInOrder(std::shared_ptr<BlockDevice> file, Disk disk, std::string& error) {
    DiskTracks d;
    d.hard = !holdsFloppy(disk);
    // This format's header does not say which of the two it is, so the name follows what was found
    // just above.
    d.format = disk.format == "FDI/HDI" ? (d.hard ? "HDI" : "FDI") : disk.format;
    // Sector size 0 marks a raw hard disk. The division below needs a nonzero cylinder size, so
    // chooseVolume must succeed first and leave the geometry in `disk`.
    if (d.hard && disk.sectorSize == 0) {
        std::string why;
        if (!chooseVolume(disk, 0, why)) {
            error = "the raw hard disk's geometry cannot be told (" + why + ")";
            return std::nullopt;
        }
        // Whole cylinders: what lies past the last one is kept, zeros after it.
        const std::uint64_t cylinder = std::uint64_t{disk.sectorSize} * disk.heads * disk.sectors;
        // Rounded up: with 8 heads of 17 sectors of 512 bytes a cylinder is 69632 bytes, and an
        // image of 700000 bytes gets 11 cylinders.
        disk.cylinders = static_cast<std::uint32_t>((disk.bytes->size() + cylinder - 1) / cylinder);
    }
    d.sectorSize = disk.sectorSize, d.sectors = disk.sectors, d.heads = disk.heads, d.cylinders = disk.cylinders;
    d.source = disk.bytes;
    d.linearBytes = disk.bytes->size();
    if (disk.format == "NHD") d.name = nhdComment(*file);
    if (disk.format == "HDD") d.name = hddComment(*file);
    d.media = d.hard ? 0 : mediaOf(d.sectorSize, d.sectors, d.cylinders);
    // Moved last, because the comments above are still read through `file`.
    d.file = std::move(file);
    return d;
}

}  // namespace

std::optional<std::vector<DiskTracks>> describeDisks(std::shared_ptr<BlockDevice> file, unsigned disk,
                                                     std::string& error) {
    // From here on `file` is the copy in memory, so the container is opened on it and the
    // descriptions keep it alive.
    if (file->size() <= kHeldFile) {
        std::string bytes(file->size(), '\0');
        if (!file->read(0, bytes.data(), bytes.size())) {
            error = "the file cannot be read";
            return std::nullopt;
        }
        file = std::make_shared<HeldFile>(std::move(bytes));
    }
    auto opened = openContainer(*file, error, disk);
    if (!opened) return std::nullopt;
    // A reader for one disk per file may ignore `disk`, so a number too high is caught here. 0
    // passes, and asks for every disk.
    if (disk > opened->disks) {
        error = opened->format + " image of one disk: no disk " + std::to_string(disk);
        return std::nullopt;
    }
    if (opened->format == "raw volume") {
        error = "a bare volume (one partition's bytes without the disk around it): no container takes it as it is";
        return std::nullopt;
    }
    // Taken now, because `opened` may be moved from below.
    const unsigned count = opened->disks;
    std::optional<std::vector<DiskTracks>> disks;
    if (opened->format == "D88") {
        disks = describeD88(file, disk, error);
    } else {
        // Three letters are compared so that every revision of NFD matches, such as "NFD r1".
        auto d = opened->format == "FDD"                    ? describeFdd(file, disk, error)
                 : opened->format.compare(0, 3, "NFD") == 0 ? describeNfd(file, disk, error)
                                                            : describeInOrder(file, std::move(*opened), error);
        if (d) disks.emplace(1, std::move(*d));
    }
    // A describer that failed leaves `disks` empty, and its `error` goes back to the caller.
    if (disks)
        for (DiskTracks& d : *disks) d.file = file, d.disks = count;
    return disks;
}

std::vector<Track> tracksOf(const DiskTracks& d) {
    // A hard disk gets no tracks made up for it: its list comes back as it is, even when empty.
    if (!d.tracks.empty() || d.hard) return d.tracks;
    std::vector<Track> tracks;
    tracks.reserve(std::size_t{d.cylinders} * d.heads);
    // Runs on across tracks without a reset, as the sectors lie back to back: with 2 heads and 8
    // sectors of 1024 bytes, cylinder 1, head 0 starts at 16384.
    std::uint64_t at = 0;
    for (unsigned c = 0; c < d.cylinders; ++c)
        for (unsigned h = 0; h < d.heads; ++h) {
            // Times 2 whatever the number of heads, so a one-sided disk uses only even numbers:
            // cylinder 3 is track 6.
            Track& t = tracks.emplace_back(Track{c * 2 + h, {}});
            for (unsigned r = 1; r <= d.sectors; ++r, at += d.sectorSize) {
                TrackSector s;
                s.c = c, s.h = h, s.r = r, s.size = s.stored = d.sectorSize, s.hostAt = at, s.track = t.number;
                t.sectors.push_back(s);
            }
        }
    return tracks;
}

// `data` needs room for `stored` bytes, which may be more than `size`. A filled sector has no
// place in the source, so it is never looked up there.
bool readSector(const DiskTracks& d, const TrackSector& sector, char* data) {
    if (!sector.filled) return d.source->read(sector.hostAt, data, sector.stored);
    std::memset(data, sector.fill, sector.stored);
    return true;
}

// Built on the first call and kept until the program ends, so callers may hold on to the reference
// and to the entries.
const std::vector<Container>& containers() {
    static const std::vector<Container> all = {
        {"fdi", "FDI", false, writeFdi},
        {"d88", "D88", false, writeD88},
        {"fdd", "FDD", false, writeFdd},
        {"nfd", "NFD r0", false, writeNfd},
        {"hdm", "HDM", false, writeHdm},
        {"hdi", "HDI", true, writeHdi},
        {"nhd", "NHD", true, writeNhd},
        {"hdd", "HDD", true, writeHdd},
        {"raw", "raw hard disk", true, writeRawHardDisk},
    };
    return all;
}

}  // namespace vexa::image
