#include "host/image_tool.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "host/drive_opening.h"
#include "machine/dos/data_folders.h"
#include "machine/dos/drive_table.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/partition_table.h"
#include "machine/dos/image/volume_format.h"
#include "machine/dos/memory_file.h"
#include "machine/host_os.h"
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
                               "IMAGE may be a host folder too; PATH is a DOS path (A: may be left out).\n";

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
    o.drive = openHostDrive(given, images, o.origin, error);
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

std::string dosDateTime(std::uint16_t date, std::uint16_t time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return text;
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

std::string json(const std::string& utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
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
            << dosDateTime(e.date, e.time) << ' ' << cp932ToUtf8(e.name, true) << '\n';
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
        << ", \"fat\": " << json(v.fat) << ", \"cluster_size\": " << v.clusterSize << ", \"label\": " << json(v.label)
        << ", \"free\": " << v.free << ", \"data_folders\": [";
    for (std::size_t k = 0; k < v.folders.size(); ++k) out << (k ? ", " : "") << json(v.folders[k]);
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

std::string mediaKind(unsigned char media) {
    switch (media) {
    case 0x00: return "2D floppy";
    case 0x10: return "2DD floppy";
    case 0x20: return "2HD floppy";
    case 0x30: return "1D floppy";
    case 0x40: return "1DD floppy";
    default: return "floppy";
    }
}

// A D88 file of several disks: each disk is a slot, the N of IMAGE@N as a
// hard disk's partitions are, and its volume that of partition N, so that
// one reading serves both. A disk that cannot be opened keeps its slot with
// what is wrong and no volume, as a partition that is no volume has none;
// the other disks are still shown.
int disksInfo(const std::string& file, const std::vector<image::DiskRecord>& records, bool asJson, std::ostream& out) {
    struct DiskRow {
        int slot;
        std::string kind;
        std::uint64_t offset, size;
        std::string name;
        std::optional<VolumeRow> volume;
        std::string error;
    };
    std::vector<DiskRow> disks;
    // The geometry is the first disk's, the one that IMAGE alone names.
    std::unique_ptr<image::ImageDrive> first;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const image::DiskRecord& r = records[i];
        const int slot = static_cast<int>(i + 1);
        Bytes name = r.name;
        name.erase(name.find_last_not_of(' ') + 1);
        DiskRow row{slot, mediaKind(r.media), r.offset, r.size, cp932ToUtf8(name, true), std::nullopt, {}};
        std::string error;
        if (auto drive = image::openImageDrive(file, slot, error)) {
            row.volume = volumeRow(*drive, slot);
            if (slot == 1) first = std::move(drive);
        } else {
            // The reason alone: the file and the disk are the row's own.
            for (const std::string& said : {file + ": ", "disk " + std::to_string(slot) + ": "})
                if (error.compare(0, said.size(), said) == 0) error.erase(0, said.size());
            row.error = error;
        }
        disks.push_back(std::move(row));
    }

    if (asJson) {
        out << "{\"format\": " << json("D88") << ", \"geometry\": ";
        if (first) geometryJson(out, first->disk());
        else out << "null";
        out << ", \"partitions\": [";
        for (std::size_t i = 0; i < disks.size(); ++i) {
            const DiskRow& d = disks[i];
            out << (i ? ", " : "") << "{\"slot\": " << d.slot << ", \"system\": null, \"kind\": " << json(d.kind)
                << ", \"offset\": " << d.offset << ", \"size\": " << d.size << ", \"name\": " << json(d.name)
                << (d.volume ? "" : ", \"error\": " + json(d.error)) << "}";
        }
        out << "], \"volumes\": [";
        bool any = false;
        for (const DiskRow& d : disks)
            if (d.volume) volumeJson(out << (std::exchange(any, true) ? ", " : ""), *d.volume);
        out << "]}\n";
        return 0;
    }
    out << "format: D88, " << disks.size() << " floppy disks\n";
    if (first) geometryText(out, first->disk());
    else out << "geometry: unknown (disk 1 cannot be read)\n";
    for (const DiskRow& d : disks)
        out << "disk " << d.slot << ": " << d.kind << ", offset " << d.offset << ", " << d.size << " bytes"
            << (d.name.empty() ? "" : ", name \"" + d.name + "\"") << "\n";
    for (const DiskRow& d : disks) {
        const std::string title = "volume of disk " + std::to_string(d.slot);
        if (d.volume) volumeText(out, *d.volume, title);
        else out << title << ": cannot be read: " << d.error << "\n";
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
    // A file that cannot be read is said below, as for any image.
    if (const auto records = image::imageDisks(file, error); records && records->size() > 1)
        return disksInfo(file, *records, asJson, out);
    auto first = image::openImageDrive(file, 0, error);
    if (!first) throw Failure{error};
    const image::Disk& disk = first->disk();
    const bool floppy =
        disk.kind == image::DiskKind::Floppy || (disk.kind == image::DiskKind::Either && !image::hasIpl(*disk.bytes));

    struct PartitionRow {
        int slot;
        unsigned system;
        std::string kind;
        std::optional<std::uint64_t> offset;
        std::uint64_t size;
        std::string name;
        bool fat;
    };
    std::vector<PartitionRow> partitions;
    if (!floppy) {
        const auto table = image::readPartitionTable(*disk.bytes, disk.sectorSize, disk.heads, disk.sectors);
        std::string sector(disk.sectorSize, '\0');
        const bool named = disk.bytes->read(disk.sectorSize, sector.data(), sector.size());
        if (table)
            for (const image::Partition& p : *table) {
                const std::uint64_t end = p.end > p.start ? p.end : disk.bytes->size();
                Bytes name = named ? sector.substr(static_cast<std::size_t>(p.slot - 1) * 32 + 16, 16) : Bytes();
                name.erase(name.find_last_not_of(std::string(" \0", 2)) + 1);
                partitions.push_back({p.slot, p.system, p.kind(), disk.bytes->fileOffset(p.start), end - p.start,
                                      cp932ToUtf8(name, true), p.fat()});
            }
    }
    std::vector<VolumeRow> volumes;
    int fatPartitions = 0;
    for (const auto& p : partitions) fatPartitions += p.fat;
    const int count = floppy ? 1 : fatPartitions;
    for (int n = 1; n <= count; ++n) {
        // The floppy's one volume is the drive already open, whose disk the
        // lines above and below still read.
        std::unique_ptr<image::ImageDrive> other = floppy ? nullptr : image::openImageDrive(file, n, error);
        image::ImageDrive* drive = floppy ? first.get() : other.get();
        if (!drive) continue;  // a partition that is no volume: the table still lists it
        volumes.push_back(volumeRow(*drive, floppy ? 0 : n));
    }

    if (asJson) {
        out << "{\"format\": " << json(disk.format) << ", \"geometry\": ";
        geometryJson(out, disk);
        out << ", \"partitions\": [";
        for (std::size_t i = 0; i < partitions.size(); ++i) {
            const auto& p = partitions[i];
            out << (i ? ", " : "") << "{\"slot\": " << p.slot << ", \"system\": " << p.system
                << ", \"kind\": " << json(p.kind)
                << ", \"offset\": " << (p.offset ? std::to_string(*p.offset) : std::string("null"))
                << ", \"size\": " << p.size << ", \"name\": " << json(p.name) << "}";
        }
        out << "], \"volumes\": [";
        for (std::size_t i = 0; i < volumes.size(); ++i) volumeJson(out << (i ? ", " : ""), volumes[i]);
        out << "]}\n";
        return 0;
    }
    out << "format: " << disk.format << (floppy ? ", a floppy" : ", a hard disk") << "\n";
    geometryText(out, disk);
    for (const auto& p : partitions) {
        char system[8];
        std::snprintf(system, sizeof system, "0x%02X", p.system);
        out << "partition " << p.slot << ": system " << system << " (" << p.kind << "), offset "
            << (p.offset ? std::to_string(*p.offset) : std::string("unknown")) << ", " << p.size << " bytes"
            << (p.name.empty() ? "" : ", name \"" + p.name + "\"") << "\n";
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
                                        {"put", 4, 4},  {"mkdir", 3, 3}, {"new", 3, 4}};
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
        return make(args);
    } catch (const Failure& f) {
        err << "vexa: image " << args[0] << ": " << f.line << "\n";
    } catch (const std::bad_alloc&) {
        err << "vexa: image " << args[0] << ": not enough memory\n";
    }
    return kFailed;
}

}  // namespace vexa
