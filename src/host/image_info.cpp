#include "host/image_info.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <utility>

#include "host/json_string.h"
#include "machine/dos/data_folders.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/image_volumes.h"
#include "machine/posix/file_block_device.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;

struct Failure {
    std::string line;
};

// What `info` tells of one FAT volume; `partition` is the N of IMAGE@N, 0
// for a floppy's one volume.
struct VolumeRow {
    int partition;
    std::string fat;
    std::uint64_t clusterSize, free;
    std::string label;
    std::vector<std::string> folders;
};

VolumeRow volumeRow(image::ImageDrive& drive, int partition) {
    image::FatVolume& v = drive.volume();
    const auto free = v.freeClusters();
    VolumeRow row{partition,
                  "FAT" + std::to_string(v.bootRecord().fatBits),
                  v.bootRecord().clusterBytes,
                  free ? *free * v.bootRecord().clusterBytes : 0,
                  cp932ToUtf8(v.label(), true),
                  {}};
    for (const Bytes& f : findDataFolders(drive, 'A')) row.folders.push_back(cp932ToUtf8(f, true));
    return row;
}

void volumeJson(std::ostream& out, const VolumeRow& v) {
    out << "{\"partition\": " << (v.partition ? std::to_string(v.partition) : std::string("null"))
        << ", \"fat\": " << jsonString(v.fat) << ", \"cluster_size\": " << v.clusterSize
        << ", \"label\": " << jsonString(v.label) << ", \"free\": " << v.free << ", \"data_folders\": [";
    for (std::size_t k = 0; k < v.folders.size(); ++k) out << (k ? ", " : "") << jsonString(v.folders[k]);
    out << "]}";
}

void volumeText(std::ostream& out, const VolumeRow& v, const std::string& title) {
    out << title << ": " << v.fat << ", clusters of " << v.clusterSize << " bytes, label "
        << (v.label.empty() ? std::string("none") : "\"" + v.label + "\"") << ", " << v.free << " bytes free\n";
    out << "  data folders:";
    if (v.folders.empty()) out << " none";
    for (const auto& f : v.folders) out << ' ' << f;
    out << "\n";
}

void geometryJson(std::ostream& out, const image::Disk& disk) {
    out << "{\"sector_size\": " << disk.sectorSize << ", \"sectors\": " << disk.sectors << ", \"heads\": " << disk.heads
        << ", \"cylinders\": " << disk.cylinders << "}";
}

void geometryText(std::ostream& out, const image::Disk& disk) {
    out << "geometry: " << disk.cylinders << " cylinders, " << disk.heads << " heads, " << disk.sectors
        << " sectors of " << disk.sectorSize << " bytes\n";
}

// A D88 file of several disks: each disk is a slot, the N of IMAGE@N as a
// hard disk's partitions are, and its volume that of partition N, so that
// one reading serves both. A disk that cannot be opened keeps its slot with
// what is wrong and no volume, as a partition that is no volume has none;
// the other disks are still shown.
int disksInfo(const image::ImageVolumes& image, bool asJson, std::ostream& out) {
    std::vector<std::optional<VolumeRow>> volumes;
    std::vector<std::string> errors;
    for (const image::ImageVolume& v : image.volumes) {
        volumes.push_back(v.drive ? std::optional(volumeRow(*v.drive, v.number)) : std::nullopt);
        // The reason alone: the disk is the row's own.
        std::string error = v.error;
        const std::string said = "disk " + std::to_string(v.number) + ": ";
        if (error.compare(0, said.size(), said) == 0) error.erase(0, said.size());
        errors.push_back(error);
    }
    // The geometry is the first disk's, the one that IMAGE alone names.
    const image::ImageDrive* first = image.volumes[0].drive.get();
    const auto& disks = image.slots;

    if (asJson) {
        out << "{\"format\": " << jsonString(image.format) << ", \"geometry\": ";
        if (first) geometryJson(out, first->disk());
        else out << "null";
        out << ", \"partitions\": [";
        for (std::size_t i = 0; i < disks.size(); ++i) {
            const image::ImageSlot& d = disks[i];
            out << (i ? ", " : "") << "{\"slot\": " << d.slot << ", \"system\": null, \"kind\": " << jsonString(d.kind)
                << ", \"offset\": " << *d.offset << ", \"size\": " << d.size
                << ", \"name\": " << jsonString(cp932ToUtf8(d.name, true))
                << (volumes[i] ? "" : ", \"error\": " + jsonString(errors[i])) << "}";
        }
        out << "], \"volumes\": [";
        bool any = false;
        for (const auto& v : volumes)
            if (v) volumeJson(out << (std::exchange(any, true) ? ", " : ""), *v);
        out << "]}\n";
        return 0;
    }
    out << "format: " << image.format << ", " << disks.size() << " floppy disks\n";
    if (first) geometryText(out, first->disk());
    else out << "geometry: unknown (disk 1 cannot be read)\n";
    for (const image::ImageSlot& d : disks) {
        const std::string name = cp932ToUtf8(d.name, true);
        out << "disk " << d.slot << ": " << d.kind << ", offset " << *d.offset << ", " << d.size << " bytes"
            << (name.empty() ? "" : ", name \"" + name + "\"") << "\n";
    }
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const std::string title = "volume of disk " + std::to_string(disks[i].slot);
        if (volumes[i]) volumeText(out, *volumes[i], title);
        else out << title << ": cannot be read: " << errors[i] << "\n";
    }
    return 0;
}

int info(const std::vector<std::string>& a, std::ostream& out) {
    bool asJson = false;
    std::vector<std::string> words;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (a[i] == "--json") asJson = true;
        else words.push_back(a[i]);
    }
    if (words.size() != 1) throw Failure{"image info takes one image"};
    const std::string& file = words[0];
    std::string error;
    if (fs::is_directory(file)) throw Failure{file + ": a folder has no partitions: try image ls"};
    auto device = image::FileDevice::open(file, error);
    if (!device) throw Failure{file + ": " + error};
    const image::ImageVolumes image = image::volumesOf(std::move(device));
    if (image.disks > 1) return disksInfo(image, asJson, out);
    if (!image.refusal.empty()) throw Failure{file + ": " + image.refusal};
    const image::Disk& disk = image.volumes[0].drive->disk();
    std::vector<VolumeRow> volumes;
    for (const image::ImageVolume& v : image.volumes)
        // A partition that is no volume: the table still lists it.
        if (v.drive) volumes.push_back(volumeRow(*v.drive, image.floppy ? 0 : v.number));

    if (asJson) {
        out << "{\"format\": " << jsonString(image.format) << ", \"geometry\": ";
        geometryJson(out, disk);
        out << ", \"partitions\": [";
        for (std::size_t i = 0; i < image.slots.size(); ++i) {
            const image::ImageSlot& p = image.slots[i];
            out << (i ? ", " : "") << "{\"slot\": " << p.slot << ", \"system\": " << unsigned{*p.system}
                << ", \"kind\": " << jsonString(p.kind)
                << ", \"offset\": " << (p.offset ? std::to_string(*p.offset) : std::string("null"))
                << ", \"size\": " << p.size << ", \"name\": " << jsonString(cp932ToUtf8(p.name, true)) << "}";
        }
        out << "], \"volumes\": [";
        for (std::size_t i = 0; i < volumes.size(); ++i) volumeJson(out << (i ? ", " : ""), volumes[i]);
        out << "]}\n";
        return 0;
    }
    out << "format: " << image.format << (image.floppy ? ", a floppy" : ", a hard disk") << "\n";
    geometryText(out, disk);
    for (const image::ImageSlot& p : image.slots) {
        char system[8];
        std::snprintf(system, sizeof system, "0x%02X", unsigned{*p.system});
        const std::string name = cp932ToUtf8(p.name, true);
        out << "partition " << p.slot << ": system " << system << " (" << p.kind << "), offset "
            << (p.offset ? std::to_string(*p.offset) : std::string("unknown")) << ", " << p.size << " bytes"
            << (name.empty() ? "" : ", name \"" + name + "\"") << "\n";
    }
    for (const auto& v : volumes)
        volumeText(out, v, v.partition ? "volume of partition " + std::to_string(v.partition) : std::string("volume"));
    return 0;
}

}  // namespace

int imageInfo(const std::vector<std::string>& args, std::ostream& out, std::string& failure) {
    try {
        return info(args, out);
    } catch (const Failure& f) {
        failure = f.line;
    }
    return 1;
}

}  // namespace vexa
