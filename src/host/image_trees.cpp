#include "host/image_trees.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "host/image_tool_paths.h"
#include "machine/dos/dos_names.h"
#include "machine/host_drives.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

// Files put in or taken out together: as many as a host keeps open with ease.
constexpr std::size_t kFilesTogether = 128;

// A directory entry's stamp as the host's moment, in local time as DOS
// wrote it; a day or month of 0 (an entry never dated) read as the first.
std::time_t momentOf(std::uint16_t date, std::uint16_t time) {
    std::tm t{};
    t.tm_year = 80 + (date >> 9);
    t.tm_mon = std::max(1, (date >> 5) & 15) - 1;
    t.tm_mday = std::max(1, date & 31);
    t.tm_hour = time >> 11;
    t.tm_min = (time >> 5) & 63;
    t.tm_sec = (time & 31) * 2;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// A folder of a copy, planned: its path on each side, and its files.
struct PlannedFile {
    Bytes dos;
    std::string host;
    std::time_t modified = 0;
};
struct PlannedFolder {
    DrivePath dos;
    std::vector<std::string> host;  // below the copy's host folder
    std::time_t modified = 0;
    bool there = false;  // on the side written to
    std::vector<PlannedFile> files;
    std::vector<PlannedFile> newFolders;  // the folders in it to make, in a put
};

std::string hostPathOf(const HostFolder& top, const std::vector<std::string>& names) {
    std::string path = top.path();
    for (const std::string& n : names) path = HostFolder::pathIn(path, n);
    return path;
}

// The host folder at `names` below `top`, made where `make` says; links
// never followed below `top`.
std::unique_ptr<HostFolder> hostFolderAt(const HostFolder& top, const std::vector<std::string>& names, bool make) {
    std::unique_ptr<HostFolder> here;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string error;
        auto next = (here ? *here : top).folder(names[i], make, error);
        if (!next) {
            std::vector<std::string> upTo(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            throw ToolFailure{hostPathOf(top, upTo) + ": " + error};
        }
        here = std::move(next);
    }
    return here;
}

// The host name a DOS name takes: UTF-8, one name and no path.
std::string hostNameOf(const Bytes& dos, const std::string& shown) {
    const std::string host = cp932ToHostName(dos);
    if (host != cp932ToUtf8(dos) || host.find_first_of(std::string("/\0", 2)) != std::string::npos || host == "." ||
        host == ".." || host.empty())
        throw ToolFailure{shown + ": its name has no UTF-8 form that names one host file"};
    return host;
}

// Every folder below `from`, in the order they are written (each after its
// parent), with the host names its entries take; throws on the first name
// that has no host form.
std::vector<PlannedFolder> planOut(Drive& drive, const DrivePath& from) {
    std::vector<PlannedFolder> plan;
    std::set<std::uint64_t> seen;
    std::vector<PlannedFolder> pending{{from, {}, 0, true, {}, {}}};
    while (!pending.empty()) {
        PlannedFolder f = std::move(pending.back());
        pending.pop_back();
        bool looped = false;
        for (std::uint64_t key : drive.folderStorage(f.dos)) looped |= !seen.insert(key).second;
        if (looped) throw ToolFailure{shownPath(f.dos) + ": the folder loops back into the tree (image check tells)"};
        std::vector<PlannedFolder> below;
        for (const DriveEntry& e : drive.list(f.dos)) {
            DrivePath path = f.dos;
            path.push_back(e.name);
            const std::string host = hostNameOf(e.name, shownPath(path));
            if (e.kind == EntryKind::Directory) {
                std::vector<std::string> names = f.host;
                names.push_back(host);
                below.push_back({path, std::move(names), momentOf(e.date, e.time), false, {}, {}});
            } else if (e.kind == EntryKind::File) {
                f.files.push_back({e.name, host, momentOf(e.date, e.time)});
            }
        }
        plan.push_back(std::move(f));
        // The first folder of a listing is the next one written.
        pending.insert(pending.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    }
    return plan;
}

// The DOS name a host name takes in a put: its Shift-JIS form, one DOS
// could open.
Bytes dosNameOf(const std::string& host, const std::string& shown) {
    const Bytes dos = utf8ToCp932(host);
    if (cp932ToHostName(dos) != host) throw ToolFailure{shown + ": its name has no Shift-JIS form"};
    if (const std::string fault = newNameFault(dos); !fault.empty())
        throw ToolFailure{shown + ": no DOS name: " + fault};
    return dos;
}

// What an image folder holds, by the name as DOS compares it.
std::map<Bytes, DriveEntry> entriesOf(Drive& drive, const DrivePath& folder) {
    std::map<Bytes, DriveEntry> entries;
    for (DriveEntry& e : drive.list(folder)) entries.emplace(dosFoldCase(e.name), std::move(e));
    return entries;
}

// Every host folder below `from`, each after its parent, with the DOS
// names its entries take, checked against what the drive holds: throws on
// the first that cannot be copied as it is.
std::vector<PlannedFolder> planIn(const HostFolder& from, Drive& drive, const DrivePath& to) {
    std::vector<PlannedFolder> plan;
    std::vector<PlannedFolder> pending{{to, {}, 0, drive.look(to).kind == EntryKind::Directory, {}, {}}};
    while (!pending.empty()) {
        PlannedFolder f = std::move(pending.back());
        pending.pop_back();
        const auto folder = f.host.empty() ? nullptr : hostFolderAt(from, f.host, false);
        std::vector<HostFolder::Entry> entries;
        std::string error;
        if (!(folder ? *folder : from).list(entries, error)) throw ToolFailure{hostPathOf(from, f.host) + ": " + error};
        const std::map<Bytes, DriveEntry> there = f.there ? entriesOf(drive, f.dos) : std::map<Bytes, DriveEntry>{};
        std::map<Bytes, std::string> taken;  // the host name that took each DOS name
        std::vector<PlannedFolder> below;
        for (const HostFolder::Entry& e : entries) {
            std::vector<std::string> names = f.host;
            names.push_back(e.name);
            const std::string shown = hostPathOf(from, names);
            if (e.kind == HostFolder::Entry::Kind::Other)
                throw ToolFailure{shown + ": it is neither a file nor a folder (a link to a folder is not followed)"};
            const Bytes dos = dosNameOf(e.name, shown);
            DrivePath path = f.dos;
            path.push_back(dos);
            const auto [clash, fresh] = taken.emplace(dosFoldCase(dos), e.name);
            if (!fresh)
                throw ToolFailure{shown + ": it would be " + shownPath(path) + ", as " + hostPathOf(from, f.host) +
                                  "/" + clash->second + " would"};
            const auto old = there.find(dosFoldCase(dos));
            const bool isFolder = e.kind == HostFolder::Entry::Kind::Folder;
            if (old != there.end() && (old->second.kind == EntryKind::Directory) != isFolder)
                throw ToolFailure{shown + ": " + shownPath(path) + (isFolder ? " is a file" : " is a folder")};
            if (old != there.end() && !isFolder && (old->second.attributes & 0x01))
                throw ToolFailure{shown + ": " + shownPath(path) + " has the read-only attribute"};
            if (isFolder && old == there.end()) f.newFolders.push_back({dos, e.name, e.modified});
            if (isFolder) below.push_back({path, std::move(names), e.modified, old != there.end(), {}, {}});
            else f.files.push_back({dos, e.name, e.modified});
        }
        plan.push_back(std::move(f));
        pending.insert(pending.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    }
    return plan;
}

}  // namespace

void listTree(Drive& drive, const DrivePath& top, std::ostream& out) {
    std::set<std::uint64_t> seen;
    std::vector<DrivePath> pending{top};
    bool first = true;
    while (!pending.empty()) {
        const DrivePath path = std::move(pending.back());
        pending.pop_back();
        out << (std::exchange(first, false) ? "" : "\n") << cp932ToUtf8(shownPath(path), true) << ":\n";
        bool looped = false;
        for (std::uint64_t key : drive.folderStorage(path)) looped |= !seen.insert(key).second;
        if (looped) {
            out << "(a folder listed already: the tree loops back here)\n";
            continue;
        }
        std::vector<DrivePath> below;
        for (const DriveEntry& e : drive.list(path)) {
            out << entryLine(e);
            if (e.kind != EntryKind::Directory) continue;
            below.push_back(path);
            below.back().push_back(e.name);
        }
        pending.insert(pending.end(), std::make_move_iterator(below.rbegin()), std::make_move_iterator(below.rend()));
    }
}

void copyTreeOut(Drive& drive, const DrivePath& from, const HostFolder& to, const std::string& place) {
    const std::vector<PlannedFolder> plan = planOut(drive, from);
    for (const PlannedFolder& f : plan) {
        const auto made = f.host.empty() ? nullptr : hostFolderAt(to, f.host, true);
        const HostFolder& folder = made ? *made : to;
        for (std::size_t start = 0; start < f.files.size(); start += kFilesTogether) {
            std::vector<std::unique_ptr<DriveFile>> sources;
            std::vector<DriveCopy> copies;
            for (std::size_t i = start; i < std::min(f.files.size(), start + kFilesTogether); ++i) {
                DrivePath path = f.dos;
                path.push_back(f.files[i].dos);
                sources.push_back(drive.openRead(path));
                if (!sources.back())
                    throw ToolFailure{shownPath(path) + ": " + reasonOr(drive, "it cannot be read") + " (" + place +
                                      ")"};
                copies.push_back({f.files[i].host, sources.back().get(), f.files[i].modified});
            }
            std::string error;
            const ReplaceOutcome r = folder.write(copies, error);
            if (r == ReplaceOutcome::SourceUnreadable)
                throw ToolFailure{shownPath(f.dos) + ": a file could not be read to its end: " +
                                  reasonOr(drive, "the medium failed") + " (" + place + ")"};
            if (r != ReplaceOutcome::Copied) throw ToolFailure{error};
        }
    }
    // Last, as every write into a folder dates it anew.
    for (const PlannedFolder& f : plan)
        if (!f.host.empty()) hostFolderAt(to, f.host, false)->date(f.modified);
}

void copyTreeIn(const HostFolder& from, Drive& drive, const DrivePath& to, const std::string& place) {
    // The folders on the way, as the tree's own are: made where missing,
    // once the whole tree is known to go in.
    std::vector<DrivePath> missing;
    for (std::size_t n = 1; n <= to.size(); ++n) {
        const DrivePath up(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(n));
        const EntryKind kind = drive.look(up).kind;
        if (kind == EntryKind::Directory) continue;
        if (kind != EntryKind::Missing) throw ToolFailure{shownPath(up) + ": it is no folder"};
        if (const std::string fault = newNameFault(up.back()); !fault.empty())
            throw ToolFailure{"cannot name a folder " + shownPath(up) + ": " + fault};
        if (n < to.size()) missing.push_back(up);
    }
    const std::vector<PlannedFolder> plan = planIn(from, drive, to);
    auto make = [&](const DrivePath& folder) {
        if (!drive.makeDirectory(folder))
            throw ToolFailure{"cannot make " + shownPath(folder) + ": " + reasonOr(drive, "it could not be made") +
                              " (" + place + ")"};
    };
    for (const DrivePath& up : missing) make(up);
    if (!plan.front().there) make(to);
    for (const PlannedFolder& f : plan) {
        const auto folder = f.host.empty() ? nullptr : hostFolderAt(from, f.host, false);
        // Its new folders in the change of its first files, each folder's
        // files then in one change with them: every step flushed once.
        std::size_t start = 0;
        do {
            std::vector<std::unique_ptr<DriveFile>> sources;
            std::vector<DriveCopy> copies;
            if (start == 0)
                for (const PlannedFile& made : f.newFolders) copies.push_back({made.dos, nullptr, made.modified, true});
            for (std::size_t i = start; i < std::min(f.files.size(), start + kFilesTogether); ++i) {
                std::string error;
                sources.push_back((folder ? *folder : from).openFile(f.files[i].host, error));
                std::vector<std::string> names = f.host;
                names.push_back(f.files[i].host);
                if (!sources.back()) throw ToolFailure{hostPathOf(from, names) + ": " + error};
                copies.push_back({f.files[i].dos, sources.back().get(), f.files[i].modified});
            }
            if (copies.empty()) break;
            if (const ReplaceOutcome r = drive.replaceEach(f.dos, copies); r != ReplaceOutcome::Copied)
                throw ToolFailure{
                    "cannot put files into " + shownPath(f.dos) + ": " +
                    reasonOr(drive, r == ReplaceOutcome::DiskFull ? "the disk is full" : "they could not be written") +
                    " (" + place + ")"};
            start += kFilesTogether;
        } while (start < f.files.size());
    }
}

int getTree(const std::vector<std::string>& a) {
    ToolDrive o = openToolDrive(a[1], true);
    const DrivePath path = toolDosPath(a[2], a[1]);
    const EntryKind kind = path.empty() ? EntryKind::Directory : o.drive->look(path).kind;
    if (kind == EntryKind::Missing) throw ToolFailure{nothingThere(path, a[2], "folder")};
    if (kind != EntryKind::Directory)
        throw ToolFailure{shownPath(path) + ": it is no folder (get without -r copies a file)"};
    std::string error;
    auto to = HostFolder::open(a[3], true, error);
    if (!to) throw ToolFailure{a[3] + ": " + error};
    copyTreeOut(*o.drive, path, *to, o.origin.place());
    return 0;
}

int putTree(const std::vector<std::string>& a) {
    std::string error;
    auto from = HostFolder::open(a[1], false, error);
    if (!from) throw ToolFailure{a[1] + ": " + error};
    ToolDrive o = openToolDrive(a[2]);
    copyTreeIn(*from, *o.drive, toolDosPath(a[3], a[2]), o.origin.place());
    return 0;
}

}  // namespace vexa
