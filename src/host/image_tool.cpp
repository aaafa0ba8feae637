#include "host/image_tool.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "host/drive_opening.h"
#include "host/image_convert.h"
#include "host/json_string.h"
#include "host/posix_port.h"
#include "machine/dos/data_folders.h"
#include "machine/dos/dos_failures.h"
#include "machine/dos/dos_names.h"
#include "machine/dos/drive_table.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/image_volumes.h"
#include "machine/dos/image/volume_format.h"
#include "machine/dos/memory_file.h"
#include "machine/posix/file_block_device.h"
#include "machine/posix/folder_drive.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kUsageText = "usage: vexa image info IMAGE [--json]\n"
                               "       vexa image ls IMAGE[@N] [PATH]\n"
                               "       vexa image cat IMAGE[@N] PATH\n"
                               "       vexa image get IMAGE[@N] PATH HOSTFILE\n"
                               "       vexa image put HOSTFILE IMAGE[@N] PATH\n"
                               "       vexa image mkdir IMAGE[@N] PATH\n"
                               "       vexa image new fdi|hdi FILE [SIZE]\n"
                               "       vexa image convert IN[@N] OUT [--to FORMAT]\n"
                               "IMAGE may be a host folder too; PATH is a DOS path (A: may be left out).\n"
                               "convert writes OUT new, every sector kept: FORMAT (from OUT's extension unless\n"
                               "--to names it) is fdi, d88, fdd, nfd or hdm for a floppy, hdi, nhd, hdd or raw\n"
                               "for a hard disk; N picks one disk of a D88 file of several.\n";

struct Failure {
    std::string line;
};

// The drive and the DOS path on it, as the tool's words give them.
struct Opened {
    std::unique_ptr<Drive> drive;
    DriveOrigin origin;
};

Opened openGiven(const std::string& given) {
    Opened o;
    std::vector<image::ImageDrive*> images;
    std::string error;
    PosixPort port;
    o.drive = openHostDrive(port, given, images, o.origin, error);
    if (!o.drive) throw Failure{error};
    return o;
}

// A DOS path of the tool's command line, below the drive's root: any drive
// letter is the one drive, `.` and `..` folded as DOS folds them.
DrivePath dosPath(const std::string& given) {
    Bytes text = utf8ToCp932(given);
    if (text.size() >= 2 && text[1] == ':') text.erase(0, 2);
    DriveTable table;
    table.mount('A', std::make_unique<FolderDrive>(FileDescriptor()));
    table.setCurrentDrive('A');
    const auto at = table.locate(text);
    if (!at) throw Failure{given + ": no DOS path (a colon past the drive letter, or a NUL)"};
    return at->path;
}

std::string shown(const DrivePath& path) { return dosPathText('A', path); }

// A host file as a drive's file: through a folder drive on its folder, so
// that it is opened as every drive's file is (never a FIFO, never a device).
struct HostSide {
    std::unique_ptr<Drive> folder;
    DrivePath name;
};
HostSide hostSide(const std::string& file) {
    const fs::path p(file);
    const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
    if (p.filename().empty()) throw Failure{file + ": names a folder, not a file"};
    std::string error;
    HostSide h{openFolderDrive(parent.string(), error), {utf8ToCp932(p.filename().string())}};
    if (!h.folder) throw Failure{error};
    return h;
}

std::string reasonOr(const Drive& d, const char* otherwise) {
    const std::string r = d.failureReason();
    return r.empty() ? otherwise : r;
}

std::string attributeLetters(std::uint8_t a) {
    std::string s;
    s += a & 0x10 ? 'D' : '-';
    s += a & 0x01 ? 'R' : '-';
    s += a & 0x02 ? 'H' : '-';
    s += a & 0x04 ? 'S' : '-';
    s += a & 0x20 ? 'A' : '-';
    return s;
}

int ls(const std::vector<std::string>& a, std::ostream& out) {
    Opened o = openGiven(a[1]);
    const DrivePath path = a.size() > 2 ? dosPath(a[2]) : DrivePath{};
    if (!path.empty() && o.drive->look(path).kind != EntryKind::Directory)
        throw Failure{shown(path) + ": there is no such folder"};
    for (const DriveEntry& e : o.drive->list(path)) {
        char size[24];
        std::snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(e.size));
        out << attributeLetters(e.attributes) << ' ' << (e.kind == EntryKind::Directory ? "       <DIR>" : size) << ' '
            << dosStampText({e.date, e.time}) << ' ' << cp932ToUtf8(e.name, true) << '\n';
    }
    return 0;
}

std::unique_ptr<DriveFile> openFile(Drive& drive, const DrivePath& path) {
    const DriveEntry e = drive.look(path);
    if (e.kind == EntryKind::Missing) throw Failure{shown(path) + ": there is no such file"};
    if (e.kind != EntryKind::File) throw Failure{shown(path) + ": it is no file"};
    auto file = drive.openRead(path);
    if (!file) throw Failure{shown(path) + ": " + reasonOr(drive, "it cannot be read")};
    return file;
}

int cat(const std::vector<std::string>& a, std::ostream& out) {
    Opened o = openGiven(a[1]);
    const DrivePath path = dosPath(a[2]);
    auto file = openFile(*o.drive, path);
    std::vector<char> buffer(64 << 10);
    for (;;) {
        const std::ptrdiff_t n = file->read(buffer.data(), buffer.size());
        if (n < 0) throw Failure{shown(path) + ": " + reasonOr(*o.drive, "it could not be read to its end")};
        if (n == 0) break;
        out.write(buffer.data(), n);
    }
    out.flush();
    return 0;
}

std::string outcomeText(ReplaceOutcome outcome) {
    switch (outcome) {
    case ReplaceOutcome::SourceUnreadable: return "the source could not be read";
    case ReplaceOutcome::DiskFull: return "the disk is full";
    default: return "it could not be written";
    }
}

int get(const std::vector<std::string>& a) {
    Opened o = openGiven(a[1]);
    const DrivePath path = dosPath(a[2]);
    auto file = openFile(*o.drive, path);
    HostSide host = hostSide(a[3]);
    const ReplaceOutcome r = host.folder->replace(host.name, *file);
    if (r != ReplaceOutcome::Copied)
        throw Failure{"cannot write " + a[3] + ": " + reasonOr(*host.folder, outcomeText(r).c_str())};
    return 0;
}

int put(const std::vector<std::string>& a) {
    HostSide host = hostSide(a[1]);
    if (host.folder->look(host.name).kind != EntryKind::File) throw Failure{a[1] + ": there is no such file"};
    auto file = host.folder->openRead(host.name);
    if (!file) throw Failure{a[1] + ": " + reasonOr(*host.folder, "it cannot be read")};
    Opened o = openGiven(a[2]);
    DrivePath path = dosPath(a[3]);
    // As COPY does: into a folder under the file's own name.
    if (path.empty() || o.drive->look(path).kind == EntryKind::Directory) path.push_back(host.name.back());
    const ReplaceOutcome r = o.drive->replace(path, *file);
    if (r != ReplaceOutcome::Copied)
        throw Failure{"cannot put " + a[1] + " into " + shown(path) + ": " +
                      reasonOr(*o.drive, outcomeText(r).c_str()) + " (" + o.origin.place() + ")"};
    return 0;
}

int mkdir(const std::vector<std::string>& a) {
    Opened o = openGiven(a[1]);
    const DrivePath path = dosPath(a[2]);
    if (path.empty()) throw Failure{shown(path) + ": it is the root folder"};
    if (o.drive->look(path).kind != EntryKind::Missing) throw Failure{shown(path) + ": it is there already"};
    if (!o.drive->makeDirectory(path))
        throw Failure{"cannot make " + shown(path) + ": " + reasonOr(*o.drive, "it could not be made") + " (" +
                      o.origin.place() + ")"};
    return 0;
}

int make(const std::vector<std::string>& a) {
    const std::string& format = a[1];
    if (format != "fdi" && format != "hdi") throw Failure{"image new makes fdi or hdi, not '" + format + "'"};
    int megabytes = 40;
    if (a.size() > 3) {
        if (format == "fdi") throw Failure{"image new fdi takes no size: a 2HD floppy is 1,261,568 bytes"};
        std::size_t used = 0;
        try {
            megabytes = std::stoi(a[3], &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != a[3].size() || megabytes < image::kMinHardDiskMegabytes || megabytes > image::kMaxHardDiskMegabytes)
            throw Failure{"image new hdi wants a size in megabytes from " +
                          std::to_string(image::kMinHardDiskMegabytes) + " to " +
                          std::to_string(image::kMaxHardDiskMegabytes) + ", not '" + a[3] + "'"};
    }
    const std::string bytes = format == "fdi" ? image::newFloppyImage() : image::newHardDiskImage(megabytes);
    HostSide host = hostSide(a[2]);
    if (host.folder->look(host.name).kind != EntryKind::Missing) throw Failure{a[2] + ": it exists already"};
    MemoryFile content(bytes);
    const ReplaceOutcome r = host.folder->replace(host.name, content);
    if (r != ReplaceOutcome::Copied)
        throw Failure{"cannot write " + a[2] + ": " + reasonOr(*host.folder, outcomeText(r).c_str())};
    return 0;
}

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

int runImageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    struct Command {
        const char* name;
        std::size_t least, most;  // words, the command's own included
    };
    static const Command kCommands[] = {{"info", 2, 3}, {"ls", 2, 3},    {"cat", 3, 3}, {"get", 4, 4},
                                        {"put", 4, 4},  {"mkdir", 3, 3}, {"new", 3, 4}, {"convert", 3, 5}};
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        (args.empty() ? err : out) << kUsageText;
        return args.empty() ? kUsage : 0;
    }
    const Command* command = nullptr;
    for (const Command& c : kCommands)
        if (args[0] == c.name) command = &c;
    if (!command || args.size() < command->least || args.size() > command->most) {
        err << "vexa: image " << (command ? "" : "knows no command ") << args[0]
            << (command ? ": wrong number of words" : "") << " (try vexa image --help)\n";
        return kUsage;
    }
    try {
        const std::string& c = args[0];
        if (c == "info") return info(args, out);
        if (c == "ls") return ls(args, out);
        if (c == "cat") return cat(args, out);
        if (c == "get") return get(args);
        if (c == "put") return put(args);
        if (c == "mkdir") return mkdir(args);
        if (c == "convert") return convertImage(args, out, err);
        return make(args);
    } catch (const Failure& f) {
        err << "vexa: image " << args[0] << ": " << f.line << "\n";
    } catch (const std::bad_alloc&) {
        err << "vexa: image " << args[0] << ": not enough memory\n";
    }
    return kFailed;
}

}  // namespace vexa
