#include "host/image_tool.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "host/drive_opening.h"
#include "host/image_info.h"
#include "host/posix_port.h"
#include "machine/dos/dos_failures.h"
#include "machine/dos/dos_names.h"
#include "machine/dos/drive_table.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/volume_format.h"
#include "machine/dos/memory_file.h"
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
        if (c == "info") {
            std::string failed;
            const int status = imageInfo(args, out, failed);
            if (!failed.empty()) throw Failure{failed};
            return status;
        }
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
