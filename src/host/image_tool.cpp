#include "host/image_tool.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "host/image_check.h"
#include "host/image_convert.h"
#include "host/image_copies.h"
#include "host/image_info.h"
#include "host/image_tool_paths.h"
#include "machine/dos/dos_names.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;

constexpr int kFailed = 1;
constexpr int kUsage = 2;

const char* const kUsageText = "usage: vexa image info IMAGE [--json]\n"
                               "       vexa image check IMAGE[@N] [--json]\n"
                               "       vexa image ls IMAGE[@N] [PATH]\n"
                               "       vexa image cat IMAGE[@N] PATH\n"
                               "       vexa image get IMAGE[@N] PATH HOSTFILE\n"
                               "       vexa image put HOSTFILE IMAGE[@N] PATH\n"
                               "       vexa image mkdir IMAGE[@N] PATH\n"
                               "       vexa image rm IMAGE[@N] PATH\n"
                               "       vexa image rmdir IMAGE[@N] PATH\n"
                               "       vexa image ren IMAGE[@N] PATH NEWNAME\n"
                               "       vexa image new fdi|hdi FILE [SIZE]\n"
                               "       vexa image convert IN[@N] OUT [--to FORMAT]\n"
                               "IMAGE may be a host folder too; PATH is a DOS path (A: may be left out).\n"
                               "convert writes OUT new, every sector kept: FORMAT (from OUT's extension unless\n"
                               "--to names it) is fdi, d88, fdd, nfd or hdm for a floppy, hdi, nhd, hdd or raw\n"
                               "for a hard disk; N picks one disk of a D88 file of several.\n";

// The name the commands here fail by.
using Failure = ToolFailure;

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
    ToolDrive o = openToolDrive(a[1], true);
    const DrivePath path = a.size() > 2 ? toolDosPath(a[2], a[1]) : DrivePath{};
    if (!path.empty() && o.drive->look(path).kind != EntryKind::Directory)
        throw Failure{shownPath(path) + ": there is no such folder"};
    for (const DriveEntry& e : o.drive->list(path)) {
        char size[24];
        std::snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(e.size));
        out << attributeLetters(e.attributes) << ' ' << (e.kind == EntryKind::Directory ? "       <DIR>" : size) << ' '
            << dosStampText({e.date, e.time}) << ' ' << cp932ToUtf8(e.name, true) << '\n';
    }
    return 0;
}

int cat(const std::vector<std::string>& a, std::ostream& out) {
    ToolDrive o = openToolDrive(a[1], true);
    const DrivePath path = toolDosPath(a[2], a[1]);
    auto file = openToolFile(*o.drive, path, a[2]);
    // Large reads and writes: a run of neighbouring clusters is one read,
    // and a pipe takes each piece without waking its reader for every page.
    std::vector<char> buffer(256 << 10);
    for (;;) {
        const std::ptrdiff_t n = file->read(buffer.data(), buffer.size());
        if (n < 0) throw Failure{shownPath(path) + ": " + reasonOr(*o.drive, "it could not be read to its end")};
        if (n == 0) break;
        out.write(buffer.data(), n);
    }
    out.flush();
    return 0;
}

}  // namespace

int runImageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    struct Command {
        const char* name;
        std::size_t least, most;  // words, the command's own included
    };
    static const Command kCommands[] = {{"info", 2, 3},  {"check", 2, 3}, {"ls", 2, 3},    {"cat", 3, 3},
                                        {"get", 4, 4},   {"put", 4, 4},   {"mkdir", 3, 3}, {"rm", 3, 3},
                                        {"rmdir", 3, 3}, {"ren", 4, 4},   {"new", 3, 4},   {"convert", 3, 5}};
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
        if (c == "check") {
            std::string damaged;
            const int status = checkImage(args, out, damaged);
            if (!damaged.empty()) err << "vexa: image check: " << damaged << "\n";
            return status;
        }
        if (c == "ls") return ls(args, out);
        if (c == "cat") return cat(args, out);
        if (c == "get") return getFile(args);
        if (c == "put") return putFile(args);
        if (c == "mkdir") return makeFolder(args);
        if (c == "rm" || c == "rmdir") return removeEntry(args);
        if (c == "ren") return renameEntry(args);
        if (c == "convert") return convertImage(args, out, err);
        return newImage(args);
    } catch (const Failure& f) {
        err << "vexa: image " << args[0] << ": " << f.line << "\n";
    } catch (const std::bad_alloc&) {
        err << "vexa: image " << args[0] << ": not enough memory\n";
    }
    return kFailed;
}

}  // namespace vexa
