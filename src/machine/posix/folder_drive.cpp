#include "machine/posix/folder_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "machine/dos/dos_failures.h"
#include "machine/dos/dos_names.h"
#include "machine/host_drives.h"
#include "machine/host_os.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

// Links followed in one lookup before it counts as a loop, as the kernel does.
constexpr int kMaxLinks = 40;
// Directories whose listing is kept; more are rare, and then listed again.
constexpr std::size_t kMaxListings = 16;

bool isAscii(const char* text) {
    for (; *text; ++text)
        if (static_cast<unsigned char>(*text) >= 0x80) return false;
    return true;
}

// A host name as DOS sees it. ASCII is its own code page 932 spelling,
// which spares the converter most names of a huge directory.
Bytes dosNameOf(const std::string& host) { return isAscii(host.c_str()) ? host : utf8ToCp932(host); }

std::uint64_t identityOf(const struct stat& st) {
    return static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ULL);
}

long openat2Call(int dir, const char* name, int flags) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return ::syscall(SYS_openat2, dir, name, &how, sizeof how);
}

}  // namespace

// One directory's names. Most host names are ASCII, their own DOS names,
// and short enough to need no allocation; only the others are converted.
struct FolderDrive::Listing {
    struct timespec modified {};
    struct timespec changed {};
    off_t size = 0;
    std::vector<std::string> ascii;
    std::vector<std::pair<Bytes, std::string>> converted;  // DOS name, host name
};

// Where a DOS path leads: the directories down to the last name, each held
// open, and that name in the last of them.
struct FolderDrive::HostPlace {
    struct Level {
        FileDescriptor fd;
        std::string name;
    };
    std::vector<Level> levels;             // below the root
    std::string name;                      // the entry's host name; empty for the root
    Bytes ownName;                         // the DOS name of the entry the path's last name matched
    bool exists = false;                   // if so, `st` is what it is (links followed)
    bool parentExists = true;              // the directory that would hold `name`
    std::vector<std::string> missingTail;  // names past a missing directory
    struct stat st {};

    int parentFd(int root) const { return levels.empty() ? root : levels.back().fd.get(); }
};

FolderDrive::FolderDrive(FileDescriptor root, bool kernelBeneath) : root_(std::move(root)) {
    // Some kernels lack openat2 (ENOSYS), and some sandboxes refuse it outright.
    const long probe = kernelBeneath ? openat2Call(root_.get(), ".", O_PATH | O_CLOEXEC) : -1;
    beneath_ = probe >= 0;
    if (probe >= 0) ::close(static_cast<int>(probe));
}

FolderDrive::~FolderDrive() = default;

// One name inside `dir`, never following a link there (the walk does that by
// hand) and, where the kernel can, with its guarantee of staying beneath.
int FolderDrive::openStep(int dir, const std::string& name, int flags) const {
    flags |= O_NOFOLLOW | O_CLOEXEC;
    if (beneath_) return static_cast<int>(openat2Call(dir, name.c_str(), flags));
    return ::openat(dir, name.c_str(), flags);
}

const FolderDrive::Listing& FolderDrive::listing(int dir) {
    static const Listing kEmpty;
    FileDescriptor readable(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!readable || ::fstat(readable.get(), &st) != 0) return kEmpty;
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    auto found = listings_.find(key);
    if (found != listings_.end()) {
        const Listing& l = *found->second;
        if (l.modified.tv_sec == st.st_mtim.tv_sec && l.modified.tv_nsec == st.st_mtim.tv_nsec &&
            l.changed.tv_sec == st.st_ctim.tv_sec && l.changed.tv_nsec == st.st_ctim.tv_nsec && l.size == st.st_size)
            return l;
        listings_.erase(found);
    }
    if (listings_.size() >= kMaxListings) listings_.clear();

    auto fresh = std::make_unique<Listing>();
    fresh->modified = st.st_mtim;
    fresh->changed = st.st_ctim;
    fresh->size = st.st_size;
    DIR* stream = ::fdopendir(readable.get());
    if (!stream) return kEmpty;
    readable.release();  // the stream closes it
    while (const dirent* entry = ::readdir(stream)) {
        const char* host = entry->d_name;
        if (std::strcmp(host, ".") == 0 || std::strcmp(host, "..") == 0) continue;
        if (isAscii(host)) fresh->ascii.emplace_back(host);
        else fresh->converted.emplace_back(utf8ToCp932(host), host);
    }
    ::closedir(stream);
    return *listings_.emplace(key, std::move(fresh)).first->second;
}

std::optional<std::string> FolderDrive::match(int dir, const Bytes& name) {
    // The name as typed is the exact match, which wins: no listing needed.
    const std::string typed = cp932ToHostName(name);
    struct stat st {};
    if (dosNameOf(typed) == name && ::fstatat(dir, typed.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return typed;
    // Else an exact match all the same (a name the converter does not give
    // back as it was), or the first in name order that folds alike, so that a
    // directory holding both README and readme resolves the same way every time.
    const Listing& l = listing(dir);
    const Bytes folded = dosFoldCase(name);
    const std::string* best = nullptr;
    auto consider = [&](const Bytes& dos, const std::string& host) {
        if (dos.size() != name.size()) return false;
        if (dos == name) return true;
        if (dosFoldsTo(dos, folded) && (!best || host < *best)) best = &host;
        return false;
    };
    for (const std::string& host : l.ascii)
        if (consider(host, host)) return host;
    for (const auto& [dos, host] : l.converted)
        if (consider(dos, host)) return host;
    if (best) return *best;
    return std::nullopt;
}

std::optional<FolderDrive::HostPlace> FolderDrive::locate(const DrivePath& path) {
    HostPlace at;
    // DOS names to match, and before them the names of a link's target,
    // taken as they are.
    struct Step {
        std::string name;
        bool dos;
    };
    std::deque<Step> steps;
    for (const Bytes& name : path) steps.push_back({name, true});
    int links = 0;
    while (!steps.empty()) {
        const Step step = std::move(steps.front());
        steps.pop_front();
        const bool last = steps.empty();
        const bool lastDos = step.dos && last;
        const int dir = at.parentFd(root_.get());
        if (step.name == "..") {                         // only ever from a link: DOS names come folded
            if (at.levels.empty()) return std::nullopt;  // a link out of the drive
            at.levels.pop_back();
            continue;
        }
        std::optional<std::string> host = step.dos ? match(dir, step.name) : std::optional(step.name);
        FileDescriptor entry;
        if (host) entry = FileDescriptor(openStep(dir, *host, O_PATH));
        if (!entry || ::fstat(entry.get(), &at.st) != 0) {
            // A dangling link is refused: creating a file through it would
            // land wherever it points.
            if (!step.dos) return std::nullopt;
            at.name = host ? *host : cp932ToHostName(step.name);
            if (lastDos) at.ownName = dosNameOf(at.name);
            for (const Step& rest : steps) at.missingTail.push_back(cp932ToHostName(rest.name));
            at.parentExists = at.missingTail.empty();
            return at;
        }
        if (lastDos) at.ownName = dosNameOf(*host);
        if (S_ISLNK(at.st.st_mode)) {
            if (++links > kMaxLinks) return std::nullopt;
            char target[4096];
            const ssize_t n = ::readlinkat(entry.get(), "", target, sizeof target);
            // An absolute target is a host path, which no drive can vouch for.
            if (n <= 0 || n == sizeof target || target[0] == '/') return std::nullopt;
            std::vector<Step> parts;
            for (ssize_t i = 0, from = 0; i <= n; ++i) {
                if (i < n && target[i] != '/') continue;
                std::string part(target + from, target + i);
                if (!part.empty() && part != ".") parts.push_back({std::move(part), false});
                from = i + 1;
            }
            steps.insert(steps.begin(), parts.begin(), parts.end());
            continue;
        }
        if (last) {
            at.name = *host;
            at.exists = true;
            return at;
        }
        if (!S_ISDIR(at.st.st_mode)) {
            // Through a file: nothing is there.
            if (!steps.front().dos) return std::nullopt;
            at.name = *host;
            for (const Step& rest : steps) at.missingTail.push_back(cp932ToHostName(rest.name));
            at.parentExists = false;
            return at;
        }
        at.levels.push_back({std::move(entry), *host});
    }
    // The walk ended on a directory it holds: a link to `.` or `..`, or the root.
    if (at.levels.empty()) {
        if (::fstat(root_.get(), &at.st) != 0) return std::nullopt;
        at.exists = true;
        return at;
    }
    HostPlace::Level top = std::move(at.levels.back());
    at.levels.pop_back();
    if (::fstat(top.fd.get(), &at.st) != 0) return std::nullopt;
    at.name = top.name;
    at.exists = true;
    return at;
}

std::optional<std::string> FolderDrive::hostPath(const DrivePath& path) {
    auto at = locate(path);
    if (!at) return std::nullopt;
    // Where the root is now, as the kernel names it.
    char root[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(root_.get());
    const ssize_t n = ::readlink(link.c_str(), root, sizeof root);
    if (n <= 0 || n == sizeof root) return std::nullopt;
    std::string joined(root, static_cast<std::size_t>(n));
    auto add = [&](const std::string& name) { joined += (joined.back() == '/' ? "" : "/") + name; };
    for (const auto& level : at->levels) add(level.name);
    if (!at->name.empty()) add(at->name);
    for (const auto& name : at->missingTail) add(name);
    return joined;
}

DriveEntry FolderDrive::look(const DrivePath& path) {
    DriveEntry entry;
    auto at = locate(path);
    if (!at || !at->exists) return entry;
    entry.kind = S_ISREG(at->st.st_mode)   ? EntryKind::File
                 : S_ISDIR(at->st.st_mode) ? EntryKind::Directory
                                           : EntryKind::Other;
    entry.name = at->ownName;
    entry.identity = identityOf(at->st);
    return entry;
}

std::unique_ptr<DriveFile> FolderDrive::openRead(const DrivePath& path) {
    reason_.clear();
    auto at = locate(path);
    if (!at) {
        reason_ = "the path leads out of the drive's folder";
        return nullptr;
    }
    if (!at->exists || at->name.empty() || !S_ISREG(at->st.st_mode)) {
        if (at->exists)
            reason_ = at->name.empty() || S_ISDIR(at->st.st_mode) ? "it is a folder" : "it is no regular file";
        return nullptr;
    }
    // Non-blocking, so that a FIFO put there meanwhile cannot make the open
    // wait; and whatever was opened is checked before a byte is read.
    FileDescriptor fd(openStep(at->parentFd(root_.get()), at->name, O_RDONLY | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        reason_ = std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        reason_ = "it is no regular file";
        return nullptr;
    }
    return std::make_unique<HostFile>(std::move(fd));
}

std::optional<ReplaceOutcome> FolderDrive::refusal(const std::optional<HostPlace>& at) {
    reason_ = readOnly_;
    if (!readOnly_.empty()) return ReplaceOutcome::CreationError;
    if (!at || at->name.empty()) {
        reason_ = at ? "it is the drive's root folder" : "the path leads out of the drive's folder";
        return ReplaceOutcome::CreationError;
    }
    if (!at->parentExists) {
        reason_ = "its folder does not exist";
        return ReplaceOutcome::CreationError;
    }
    if (!at->exists) return std::nullopt;
    if (!S_ISREG(at->st.st_mode)) {
        reason_ = S_ISDIR(at->st.st_mode) ? "it is a folder" : "it is no regular file";
        return ReplaceOutcome::CreationError;
    }
    // A file nobody may write is what DOS calls read-only; root's power
    // to write anyway is no reason to overwrite it.
    if ((at->st.st_mode & 0222) == 0) {
        reason_ = "it is read-only (no write permission for anyone)";
        return ReplaceOutcome::CreationError;
    }
    if (::faccessat(at->parentFd(root_.get()), at->name.c_str(), W_OK, AT_EACCESS) != 0) {
        reason_ = errno == EROFS ? "the folder is on a read-only file system"
                                 : std::string("no permission to write it (") + std::strerror(errno) + ")";
        return ReplaceOutcome::CreationError;
    }
    return std::nullopt;
}

ReplaceOutcome FolderDrive::put(const DrivePath& path, DriveFile& source, bool onlyNew) {
    auto at = locate(path);
    if (onlyNew && at && at->exists && !at->name.empty()) {
        reason_ = "something has that name already";
        return ReplaceOutcome::NameTaken;
    }
    if (auto refused = refusal(at)) return *refused;
    const int dir = at->parentFd(root_.get());
    errno = 0;
    const ReplaceOutcome outcome = onlyNew ? createFile(dir, at->name, source)
                                           : replaceFile(dir, at->name, at->exists ? &at->st : nullptr, source);
    if (outcome == ReplaceOutcome::NameTaken) reason_ = "another process took that name meanwhile";
    else if (outcome != ReplaceOutcome::Copied) reason_ = replacementFailure(outcome, errno);
    struct stat st {};
    if (::fstat(dir, &st) == 0) listings_.erase({st.st_dev, st.st_ino});
    return outcome;
}

ReplaceOutcome FolderDrive::replace(const DrivePath& path, DriveFile& source) { return put(path, source, false); }

ReplaceOutcome FolderDrive::replaceEach(const DrivePath& folder, const std::vector<DriveCopy>& files) {
    reason_ = readOnly_;
    if (!readOnly_.empty()) return ReplaceOutcome::CreationError;
    const FileDescriptor dir = folderAt(folder);
    struct stat here {};
    if (!dir || ::fstat(dir.get(), &here) != 0) return ReplaceOutcome::CreationError;
    std::vector<struct stat> olds;
    olds.reserve(files.size());
    std::vector<HostCopy> copies;
    for (const DriveCopy& f : files) {
        DrivePath path = folder;
        path.push_back(f.name);
        if (f.folder) {
            if (!makeDirectory(path)) return ReplaceOutcome::CreationError;
            continue;
        }
        const auto at = locate(path);
        if (auto refused = refusal(at)) return *refused;
        struct stat parent {};
        if (::fstat(at->parentFd(root_.get()), &parent) != 0 || parent.st_dev != here.st_dev ||
            parent.st_ino != here.st_ino) {
            if (const ReplaceOutcome r = put(path, *f.source, false); r != ReplaceOutcome::Copied) return r;
            continue;
        }
        olds.push_back(at->st);
        copies.push_back({at->name, at->exists ? &olds.back() : nullptr, f.source, f.modified});
    }
    std::size_t done = 0;
    errno = 0;
    const ReplaceOutcome outcome = replaceFiles(dir.get(), copies, done);
    if (outcome == ReplaceOutcome::NameTaken) reason_ = "another process took that name meanwhile";
    else if (outcome != ReplaceOutcome::Copied) reason_ = replacementFailure(outcome, errno);
    listings_.erase({here.st_dev, here.st_ino});
    return outcome;
}

ReplaceOutcome FolderDrive::create(const DrivePath& path, DriveFile& source) { return put(path, source, true); }

ReplaceOutcome FolderDrive::wouldReplace(const DrivePath& path, std::uint64_t size) {
    const auto at = locate(path);
    if (auto refused = refusal(at)) return *refused;
    if (const int error = roomForFile(at->parentFd(root_.get()), size); error != 0) {
        const ReplaceOutcome outcome = error == ENOSPC ? ReplaceOutcome::DiskFull : ReplaceOutcome::CreationError;
        reason_ = replacementFailure(outcome, error);
        return outcome;
    }
    return ReplaceOutcome::Copied;
}

std::unique_ptr<Drive> openFolderDrive(const std::string& dir, std::string& error, const std::string& readOnly) {
    FileDescriptor root(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // A drive is listed and searched; a folder that allows neither is no drive.
    FileDescriptor listed(root ? ::openat(root.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (!root || !listed || ::faccessat(root.get(), ".", X_OK, AT_EACCESS) != 0) {
        error = dir + " cannot be opened as a directory (" + std::strerror(errno) + ")";
        return nullptr;
    }
    auto drive = std::make_unique<FolderDrive>(std::move(root));
    drive->refuseWrites(readOnly);
    return drive;
}

std::vector<DriveEntry> FolderDrive::list(const DrivePath& path) {
    auto at = locate(path);
    if (!at || !at->exists || !S_ISDIR(at->st.st_mode)) return {};
    FileDescriptor dir(at->name.empty() ? ::openat(root_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                        : openStep(at->parentFd(root_.get()), at->name, O_RDONLY | O_DIRECTORY));
    if (!dir) return {};
    const int fd = dir.get();
    DIR* stream = ::fdopendir(dir.release());
    if (!stream) return {};
    std::vector<DriveEntry> out;
    while (const dirent* entry = ::readdir(stream)) {
        const char* host = entry->d_name;
        if (std::strcmp(host, ".") == 0 || std::strcmp(host, "..") == 0) continue;
        struct stat st {};
        if (::fstatat(fd, host, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        DriveEntry l;
        l.name = dosNameOf(host);
        l.identity = identityOf(st);
        l.kind = S_ISREG(st.st_mode) ? EntryKind::File : S_ISDIR(st.st_mode) ? EntryKind::Directory : EntryKind::Other;
        l.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
        const DosStamp stamp = dosStamp(localTime(st.st_mtime));
        l.time = stamp.time;
        l.date = stamp.date;
        l.attributes =
            static_cast<std::uint8_t>((S_ISDIR(st.st_mode) ? 0x10 : 0x20) | ((st.st_mode & 0222) ? 0 : 0x01));
        out.push_back(std::move(l));
    }
    ::closedir(stream);
    return out;
}

void FolderDrive::changed(int dir) {
    // The new names must reach the disk too.
    FileDescriptor flushed(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (flushed) ::fsync(flushed.get());
    struct stat st {};
    if (::fstat(dir, &st) == 0) listings_.erase({st.st_dev, st.st_ino});
}

FileDescriptor FolderDrive::folderAt(const DrivePath& path) {
    if (path.empty()) return FileDescriptor(::openat(root_.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto at = locate(path);
    if (!at || !at->exists || !S_ISDIR(at->st.st_mode)) {
        reason_ = at ? "its folder does not exist" : "the path leads out of the drive's folder";
        return FileDescriptor();
    }
    return FileDescriptor(openStep(at->parentFd(root_.get()), at->name, O_PATH | O_DIRECTORY));
}

bool FolderDrive::makeDirectory(const DrivePath& path) {
    reason_ = readOnly_;
    if (!readOnly_.empty()) return false;
    auto at = locate(path);
    if (!at || at->name.empty() || !at->parentExists || at->exists) {
        reason_ = !at          ? "the path leads out of the drive's folder"
                  : at->exists ? "something has that name already"
                               : "its folder does not exist";
        return false;
    }
    const int dir = at->parentFd(root_.get());
    if (::mkdirat(dir, at->name.c_str(), 0777) != 0) {
        reason_ = refusalOf(errno);
        return false;
    }
    changed(dir);
    return true;
}

}  // namespace vexa
