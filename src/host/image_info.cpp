#include "host/image_info.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <utility>

#include "host/host_path.h"
#include "host/image_tool_paths.h"
#include "host/json_string.h"
#include "host/settings_files.h"
#include "machine/dos/data_folders.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/image_volumes.h"
#include "machine/host_drives.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;

struct Failure {
    std::string line;
};

// A data folder, and the files its settings name that are not there.
struct DataFolder {
    std::string path;
    std::vector<std::string> missing;
};

// What `info` tells of one FAT volume; `partition` is the N of IMAGE@N, 0
// for a floppy's one volume.
struct VolumeRow {
    int partition;
    std::string fat;
    std::uint64_t clusterSize, free;
    std::string label;
    std::optional<std::uint64_t> offset;  // where its bytes lie in the file, in one run
    std::uint64_t size;
    std::vector<DataFolder> folders;
};

VolumeRow volumeRow(image::ImageDrive& drive, int partition) {
    image::FatVolume& v = drive.volume();
    const auto free = v.freeClusters();
    VolumeRow row{partition,
                  "FAT" + std::to_string(v.bootRecord().fatBits),
                  v.bootRecord().clusterBytes,
                  free ? *free * v.bootRecord().clusterBytes : 0,
                  cp932ToUtf8(v.label(), true),
                  drive.volumeOffset(),
                  drive.volumeBytes(),
                  {}};
    for (const Bytes& f : findDataFolders(drive, 'A'))
        row.folders.push_back({cp932ToUtf8(f, true), missingSettingsFiles(drive, 'A', f)});
    return row;
}

std::string numberOrNull(const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : "null"; }

void stringsJson(std::ostream& out, const std::vector<std::string>& strings) {
    out << '[';
    for (std::size_t k = 0; k < strings.size(); ++k) out << (k ? ", " : "") << jsonString(strings[k]);
    out << ']';
}

void volumeJson(std::ostream& out, const VolumeRow& v) {
    out << "{\"partition\": " << (v.partition ? std::to_string(v.partition) : std::string("null"))
        << ", \"fat\": " << jsonString(v.fat) << ", \"cluster_size\": " << v.clusterSize
        << ", \"label\": " << jsonString(v.label) << ", \"free\": " << v.free
        << ", \"offset\": " << numberOrNull(v.offset)
        << ", \"size\": " << numberOrNull(v.offset ? std::optional(v.size) : std::nullopt) << ", \"data_folders\": [";
    for (std::size_t k = 0; k < v.folders.size(); ++k) out << (k ? ", " : "") << jsonString(v.folders[k].path);
    out << "], \"missing\": {";
    for (std::size_t k = 0; k < v.folders.size(); ++k)
        stringsJson(out << (k ? ", " : "") << jsonString(v.folders[k].path) << ": ", v.folders[k].missing);
    out << "}}";
}

void volumeText(std::ostream& out, const VolumeRow& v, const std::string& title) {
    out << title << ": " << v.fat << ", clusters of " << v.clusterSize << " bytes, label "
        << (v.label.empty() ? std::string("none") : "\"" + v.label + "\"") << ", " << v.free << " bytes free, "
        << (v.offset ? "at offset " + std::to_string(*v.offset) + " (" + std::to_string(v.size) + " bytes)"
                     : std::string("its sectors scattered in the file"))
        << "\n";
    out << "  data folders:";
    if (v.folders.empty()) out << " none";
    for (const DataFolder& f : v.folders) {
        out << ' ' << f.path;
        for (std::size_t k = 0; k < f.missing.size(); ++k) out << (k ? ", " : " (missing: ") << f.missing[k];
        if (!f.missing.empty()) out << ')';
    }
    out << "\n";
}

// A disk's geometry, as the listing's first volume settled it.
struct Geometry {
    std::uint32_t sectorSize, sectors, heads, cylinders;
};

void geometryJson(std::ostream& out, const std::optional<Geometry>& g) {
    if (!g) {
        out << "null";
        return;
    }
    out << "{\"sector_size\": " << g->sectorSize << ", \"sectors\": " << g->sectors << ", \"heads\": " << g->heads
        << ", \"cylinders\": " << g->cylinders << "}";
}

void geometryText(std::ostream& out, const std::optional<Geometry>& g) {
    if (!g) {
        out << "geometry: unknown (disk 1 cannot be read)\n";
        return;
    }
    out << "geometry: " << g->cylinders << " cylinders, " << g->heads << " heads, " << g->sectors << " sectors of "
        << g->sectorSize << " bytes\n";
}

// Every volume of an image as info shows it, read one volume at a time.
struct Listing {
    image::ImageVolumes image;
    std::optional<Geometry> geometry;
    std::vector<std::optional<VolumeRow>> volumes;  // by IMAGE@N's N, from 1
    std::vector<std::string> errors;                // what opening each said, less its disk
};

Listing listingOf(std::unique_ptr<image::BlockDevice> file) {
    Listing l;
    l.image = image::volumesOf(std::move(file), [&](image::ImageVolume& v) {
        if (v.number == 1 && v.drive) {
            const image::Disk& d = v.drive->disk();
            l.geometry = Geometry{d.sectorSize, d.sectors, d.heads, d.cylinders};
        }
        l.volumes.push_back(v.drive ? std::optional(volumeRow(*v.drive, v.number)) : std::nullopt);
        // The reason alone: the disk is the row's own.
        std::string error = v.error;
        const std::string said = "disk " + std::to_string(v.number) + ": ";
        if (error.compare(0, said.size(), said) == 0) error.erase(0, said.size());
        l.errors.push_back(error);
    });
    // A floppy's one volume is no partition.
    if (l.image.floppy && l.image.disks == 1)
        for (auto& v : l.volumes)
            if (v) v->partition = 0;
    return l;
}

// The end of a JSON report: each readable volume (a partition or disk that
// is none is listed in the table before, not here).
void volumesJson(std::ostream& out, const Listing& l) {
    out << "], \"volumes\": [";
    bool any = false;
    for (const auto& v : l.volumes)
        if (v) volumeJson(out << (std::exchange(any, true) ? ", " : ""), *v);
    out << "]}\n";
}

// A D88 file of several disks: each disk is a slot, the N of IMAGE@N as a
// hard disk's partitions are, and its volume that of partition N, so that
// one reading serves both. A disk that cannot be opened keeps its slot with
// what is wrong and no volume, as a partition that is no volume has none;
// the other disks are still shown.
int disksInfo(const Listing& l, bool asJson, const std::string& lead, std::ostream& out) {
    const auto& disks = l.image.slots;
    if (asJson) {
        out << "{" << lead << "\"format\": " << jsonString(l.image.format) << ", \"geometry\": ";
        geometryJson(out, l.geometry);
        out << ", \"partitions\": [";
        for (std::size_t i = 0; i < disks.size(); ++i) {
            const image::ImageSlot& d = disks[i];
            out << (i ? ", " : "") << "{\"slot\": " << d.slot << ", \"system\": null, \"kind\": " << jsonString(d.kind)
                << ", \"offset\": " << *d.offset << ", \"size\": " << d.size
                << ", \"name\": " << jsonString(cp932ToUtf8(d.name, true))
                << (l.volumes[i] ? "" : ", \"error\": " + jsonString(l.errors[i])) << "}";
        }
        volumesJson(out, l);
        return 0;
    }
    out << "format: " << l.image.format << ", " << disks.size() << " floppy disks\n";
    geometryText(out, l.geometry);
    for (const image::ImageSlot& d : disks) {
        const std::string name = cp932ToUtf8(d.name, true);
        out << "disk " << d.slot << ": " << d.kind << ", offset " << *d.offset << ", " << d.size << " bytes"
            << (name.empty() ? "" : ", name \"" + name + "\"") << "\n";
    }
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const std::string title = "volume of disk " + std::to_string(disks[i].slot);
        if (l.volumes[i]) volumeText(out, *l.volumes[i], title);
        else out << title << ": cannot be read: " << l.errors[i] << "\n";
    }
    return 0;
}

// The report on one image file; `lead` goes first in its JSON object.
int info(const std::string& file, bool asJson, const std::string& lead, std::ostream& out) {
    std::string error;
    auto device = image::openImageFile(file, error, true);
    if (!device) {
        if (fs::is_directory(hostPath(file))) throw Failure{file + ": a folder has no partitions: try image ls"};
        throw Failure{file + ": " + error};
    }
    const Listing l = listingOf(std::move(device));
    const image::ImageVolumes& image = l.image;
    if (image.disks > 1) return disksInfo(l, asJson, lead, out);
    if (!image.refusal.empty()) throw Failure{file + ": " + image.refusal};

    if (asJson) {
        out << "{" << lead << "\"format\": " << jsonString(image.format) << ", \"geometry\": ";
        geometryJson(out, l.geometry);
        out << ", \"partitions\": [";
        for (std::size_t i = 0; i < image.slots.size(); ++i) {
            const image::ImageSlot& p = image.slots[i];
            out << (i ? ", " : "") << "{\"slot\": " << p.slot << ", \"system\": " << unsigned{*p.system}
                << ", \"kind\": " << jsonString(p.kind) << ", \"offset\": " << numberOrNull(p.offset)
                << ", \"size\": " << p.size << ", \"name\": " << jsonString(cp932ToUtf8(p.name, true)) << "}";
        }
        volumesJson(out, l);
        return 0;
    }
    out << "format: " << image.format
        << (image.bareVolume ? ", a bare volume"
            : image.floppy   ? ", a floppy"
                             : ", a hard disk")
        << "\n";
    geometryText(out, l.geometry);
    for (const image::ImageSlot& p : image.slots) {
        char system[8];
        std::snprintf(system, sizeof system, "0x%02X", unsigned{*p.system});
        const std::string name = cp932ToUtf8(p.name, true);
        out << "partition " << p.slot << ": system " << system << " (" << p.kind << "), offset "
            << (p.offset ? std::to_string(*p.offset) : std::string("unknown")) << ", " << p.size << " bytes"
            << (name.empty() ? "" : ", name \"" + name + "\"") << "\n";
    }
    for (const auto& v : l.volumes)
        if (v) volumeText(out, *v, v->partition ? "volume of partition " + std::to_string(v->partition) : "volume");
    return 0;
}

// Several images: each one's report (a JSON line with its file's name
// first, or the text after a line that names it), one that cannot be read
// told in its place and the others still shown.
int manyInfo(const std::vector<std::string>& files, bool asJson, std::ostream& out, std::string& failure) {
    std::size_t failed = 0;
    std::ostringstream one;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string& file = files[i];
        one.str({});
        try {
            if (!asJson) one << (i ? "\n" : "") << "file: " << file << "\n";
            info(file, asJson, "\"file\": " + jsonString(file) + ", ", one);
            out << one.view();
        } catch (const Failure& f) {
            ++failed;
            // The file's name says itself already.
            std::string why = f.line;
            if (why.starts_with(file + ": ")) why.erase(0, file.size() + 2);
            if (asJson) out << "{\"file\": " << jsonString(file) << ", \"error\": " << jsonString(why) << "}\n";
            else out << (i ? "\n" : "") << "file: " << file << "\nerror: " << why << "\n";
        }
    }
    if (failed == 0) return 0;
    failure = std::to_string(failed) + " of " + std::to_string(files.size()) + " images could not be read";
    return 1;
}

}  // namespace

int imageInfo(const std::vector<std::string>& args, std::ostream& out, std::string& failure) {
    bool asJson = false;
    const std::vector<std::string> files = wordsWithout(args, "--json", asJson);
    try {
        if (files.empty()) throw Failure{"image info takes at least one image"};
        if (files.size() > 1) return manyInfo(files, asJson, out, failure);
        return info(files[0], asJson, "", out);
    } catch (const Failure& f) {
        failure = f.line;
    }
    return 1;
}

}  // namespace vexa
