// Host files named by a host path exactly as given, for the image tool's
// host side: the path is followed as the system follows it, links and all,
// but never matched against other names as a drive's DOS names are, and
// never converted to Shift-JIS and back.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "machine/dos/dos_failures.h"
#include "machine/host_drives.h"
#include "machine/posix/file_replacement.h"

namespace vexa {

namespace {

std::string kindOf(const struct stat& st) { return S_ISDIR(st.st_mode) ? "it is a folder" : "it is no regular file"; }

// `path` split at its last slash: the folder ("." when none) and the name.
std::pair<std::string, std::string> split(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The regular file `name` names in the folder `dir` (AT_FDCWD: as a path),
// open for reading without waiting on a FIFO or a device; nullptr, with
// `error`, when there is none (with `missing` as the words for no file at all).
std::unique_ptr<DriveFile> openRegular(int dir, const std::string& name, const char* missing, std::string& error) {
    FileDescriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error = errno == ENOENT && missing ? missing : std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = kindOf(st);
        return nullptr;
    }
    return std::make_unique<HostFile>(std::move(fd));
}

}  // namespace

std::unique_ptr<DriveFile> openHostFile(const std::string& path, std::string& error) {
    return openRegular(AT_FDCWD, path, "there is no such file", error);
}

ReplaceOutcome writeHostFile(const std::string& given, DriveFile& source, bool fresh, std::string& error) {
    if (given.empty() || given.back() == '/') {
        error = "it names a folder, not a file";
        return ReplaceOutcome::CreationError;
    }
    // A link is the user's way of naming its file: that file is replaced,
    // beside itself, and the link stays a link.
    std::string path = given;
    struct stat st {};
    if (::lstat(given.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        if (fresh) {
            error = "it exists already";
            return ReplaceOutcome::CreationError;
        }
        if (!::realpath(given.c_str(), target)) {
            error = std::string("it is a link to nothing that can be written (") + std::strerror(errno) + ")";
            return ReplaceOutcome::CreationError;
        }
        path = target;
    }
    const auto [folder, name] = split(path);
    FileDescriptor dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        error = errno == ENOENT ? "its folder " + folder + " does not exist"
                                : "its folder " + folder + " cannot be opened (" + std::strerror(errno) + ")";
        return ReplaceOutcome::CreationError;
    }
    const bool exists = ::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists) {
        if (fresh) {
            error = "it exists already";
            return ReplaceOutcome::CreationError;
        }
        if (!S_ISREG(st.st_mode)) {
            error = kindOf(st);
            return ReplaceOutcome::CreationError;
        }
        // As a folder drive holds it: a file nobody may write is not
        // written over, root's power to do so notwithstanding.
        if ((st.st_mode & 0222) == 0) {
            error = "it is read-only (no write permission for anyone)";
            return ReplaceOutcome::CreationError;
        }
    }
    errno = 0;
    // A fresh file takes its name by making it: one that appeared since the
    // look above is never replaced.
    const ReplaceOutcome outcome =
        fresh ? createFile(dir.get(), name, source) : replaceFile(dir.get(), name, exists ? &st : nullptr, source);
    if (outcome == ReplaceOutcome::NameTaken) error = "it exists already";
    else if (outcome != ReplaceOutcome::Copied) error = replacementFailure(outcome, errno);
    return outcome;
}

namespace {

// A host folder held by a descriptor: each name below it is opened from
// it, never through a link.
class FolderOnDisk final : public HostFolder {
public:
    FolderOnDisk(FileDescriptor fd, std::string path) : HostFolder(std::move(path)), fd_(std::move(fd)) {}
    std::unique_ptr<HostFolder> folder(const std::string& name, bool make, std::string& error) const override;
    bool list(std::vector<Entry>& entries, std::string& error) const override;
    std::unique_ptr<DriveFile> openFile(const std::string& name, std::string& error) const override;
    ReplaceOutcome write(const std::vector<DriveCopy>& files, std::string& error) const override;
    void date(std::time_t moment) const override;

private:
    FileDescriptor fd_;  // open for reading, a directory
};

}  // namespace

std::unique_ptr<HostFolder> HostFolder::open(const std::string& path, bool make, std::string& error) {
    if (make && ::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        error = errno == ENOENT ? "its folder does not exist"
                                : std::string("it cannot be made (") + std::strerror(errno) + ")";
        return nullptr;
    }
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        error = errno == ENOENT    ? "there is no such folder"
                : errno == ENOTDIR ? "it is no folder"
                                   : std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    return std::make_unique<FolderOnDisk>(std::move(fd), path);
}

std::unique_ptr<HostFolder> FolderOnDisk::folder(const std::string& name, bool make, std::string& error) const {
    if (make && ::mkdirat(fd_.get(), name.c_str(), 0777) != 0 && errno != EEXIST) {
        error = std::string("it cannot be made (") + std::strerror(errno) + ")";
        return nullptr;
    }
    FileDescriptor fd(::openat(fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        struct stat st {};
        const bool there = ::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        error = !there                 ? "there is no such folder"
                : S_ISLNK(st.st_mode)  ? "it is a link, which a copy of a tree does not follow"
                : !S_ISDIR(st.st_mode) ? "it is no folder"
                                       : std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    return std::make_unique<FolderOnDisk>(std::move(fd), pathOf(name));
}

bool FolderOnDisk::list(std::vector<Entry>& entries, std::string& error) const {
    FileDescriptor again(::openat(fd_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* stream = again ? ::fdopendir(again.get()) : nullptr;
    if (!stream) {
        error = std::string("it cannot be read (") + std::strerror(errno) + ")";
        return false;
    }
    again.release();  // the stream closes it
    entries.clear();
    while (const dirent* d = ::readdir(stream)) {
        const std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        Entry e;
        e.name = name;
        struct stat st {};
        // A link to a file is that file; to a folder, no folder of the tree.
        // One look for what is no link, as most are.
        const bool there = ::fstatat(::dirfd(stream), d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (there && S_ISDIR(st.st_mode)) {
            e.kind = Entry::Kind::Folder;
        } else if (there &&
                   (S_ISREG(st.st_mode) || (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(stream), d->d_name, &st, 0) == 0 &&
                                            S_ISREG(st.st_mode)))) {
            e.kind = Entry::Kind::File;
            e.size = static_cast<std::uint64_t>(st.st_size);
        }
        e.modified = st.st_mtime;
        entries.push_back(std::move(e));
    }
    ::closedir(stream);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

std::unique_ptr<DriveFile> FolderOnDisk::openFile(const std::string& name, std::string& error) const {
    return openRegular(fd_.get(), name, nullptr, error);
}

ReplaceOutcome FolderOnDisk::write(const std::vector<DriveCopy>& files, std::string& error) const {
    std::vector<struct stat> olds(files.size());
    std::vector<HostCopy> copies;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const DriveCopy& f = files[i];
        const bool exists = ::fstatat(fd_.get(), f.name.c_str(), &olds[i], AT_SYMLINK_NOFOLLOW) == 0;
        const mode_t mode = olds[i].st_mode;
        // As a folder drive holds it: a file nobody may write is not
        // written over; nor is a link followed out of the tree.
        error = !exists              ? ""
                : S_ISLNK(mode)      ? "it is a link, which a copy of a tree does not follow"
                : !S_ISREG(mode)     ? kindOf(olds[i])
                : (mode & 0222) == 0 ? "it is read-only (no write permission for anyone)"
                                     : "";
        if (!error.empty()) {
            error = "cannot write " + pathOf(f.name) + ": " + error;
            return ReplaceOutcome::CreationError;
        }
        copies.push_back({f.name, exists ? &olds[i] : nullptr, f.source, f.modified});
    }
    std::size_t done = 0;
    errno = 0;
    const ReplaceOutcome outcome = replaceFiles(fd_.get(), copies, done);
    if (outcome == ReplaceOutcome::Copied) return outcome;
    const std::string why = outcome == ReplaceOutcome::NameTaken ? "another process took that name meanwhile"
                                                                 : replacementFailure(outcome, errno);
    error = "cannot write " + pathOf(files[std::min(done, files.size() - 1)].name) + ": " + why;
    return outcome;
}

void FolderOnDisk::date(std::time_t moment) const {
    const struct timespec times[2] = {{moment, 0}, {moment, 0}};
    ::futimens(fd_.get(), times);
}

}  // namespace vexa
