// Any bytes as a container: where they open as a disk, each container that
// takes it writes it, and what it wrote reads back as the same sectors,
// IDs, data and marks in the same order (by R in a bare image or an FDI;
// for a hard disk, the same bytes); a container that refuses names why.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "machine/dos/image/disk_tracks.h"
#include "recording_device.h"

namespace {

using namespace vexa::image;

// A sector as what must come through a conversion.
std::string sectorOf(const DiskTracks& d, const TrackSector& s) {
    std::string data(s.stored, '\0');
    if (!readSector(d, s, data.data())) std::abort();
    return std::to_string(s.c) + ',' + std::to_string(s.h) + ',' + std::to_string(s.r) + ',' + std::to_string(s.size) +
           ',' + (s.fm ? 'f' : 'm') + (s.deleted ? 'd' : '-') + std::to_string(s.status) + ',' +
           std::to_string(s.st[0] | s.st[1] << 8 | s.st[2] << 16) + ':' + data;
}

// Every sector of the disk in its tracks' order, or, with `byR`, each
// track's by R (as a bare image and an FDI keep them).
std::vector<std::string> sectorsOf(const DiskTracks& d, bool byR) {
    std::vector<std::string> all;
    for (Track t : tracksOf(d)) {
        if (byR)
            std::stable_sort(t.sectors.begin(), t.sectors.end(),
                             [](const TrackSector& a, const TrackSector& b) { return a.r < b.r; });
        for (const TrackSector& s : t.sectors) all.push_back(sectorOf(d, s));
    }
    return all;
}

std::string bytesOf(const DiskTracks& d) {
    std::string bytes(d.linearBytes, '\0');
    if (!d.source->read(0, bytes.data(), bytes.size())) std::abort();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file = std::make_shared<RecordingDevice>(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    const auto described = describeDisks(file, 0, error);
    if (!described) return 0;
    const std::vector<DiskTracks>& disks = *described;
    const DiskTracks* disk = &disks.front();
    // A hard disk's header may claim far more than the input holds; what it
    // claims past 8 MiB is zeros not worth writing here.
    const std::uint64_t claimed = std::uint64_t{disk->sectorSize} * disk->sectors * disk->heads * disk->cylinders;
    if (disk->hard && claimed > (8u << 20)) return 0;
    for (const Container& c : containers()) {
        Conversion said;
        if (!c.write(disks, nullptr, said)) {
            if (said.refusal.empty()) std::abort();
            continue;
        }
        auto out = std::make_shared<RecordingDevice>("");
        Conversion wrote;
        if (!c.write(disks, out.get(), wrote)) std::abort();
        const auto back = describeDisks(out, 0, error);
        if (!back || back->size() != disks.size()) std::abort();
        const bool byR = c.name == std::string("fdi") || c.name == std::string("hdm");
        for (std::size_t i = 0; i < disks.size(); ++i)
            if ((*back)[i].hard != disks[i].hard ||
                (disks[i].hard ? bytesOf((*back)[i]).compare(0, disks[i].linearBytes, bytesOf(disks[i])) != 0
                               : sectorsOf((*back)[i], byR) != sectorsOf(disks[i], byR)))
                std::abort();
    }
    return 0;
}
