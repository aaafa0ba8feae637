#include "machine/posix/folder_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/sjis.h"

// A folder drive's changes of names alone: a file or an empty folder
// removed, a name changed, each in the folder that holds it, flushed.
namespace vexa {

// A name of a folder of the drive, and what it is.
struct FolderDrive::Named {
    FileDescriptor dir;
    std::string name;
    struct stat st {};
};

std::string FolderDrive::refusalOf(int error) {
    if (error == EROFS) return "the folder is on a read-only file system";
    if (error == ENOTEMPTY) return "the folder is not empty";
    return std::string("the host said: ") + std::strerror(error);
}

std::optional<FolderDrive::Named> FolderDrive::named(const DrivePath& path) {
    reason_ = readOnly_;
    if (!readOnly_.empty()) return std::nullopt;
    if (path.empty()) {
        reason_ = "it is the drive's root folder";
        return std::nullopt;
    }
    Named n;
    n.dir = folderAt(DrivePath(path.begin(), path.end() - 1));
    if (!n.dir) return std::nullopt;
    const auto host = match(n.dir.get(), path.back());
    if (!host || ::fstatat(n.dir.get(), host->c_str(), &n.st, AT_SYMLINK_NOFOLLOW) != 0) {
        reason_ = "there is nothing of that name";
        return std::nullopt;
    }
    n.name = *host;
    return n;
}

bool FolderDrive::remove(const DrivePath& path) {
    auto n = named(path);
    if (!n) return false;
    const mode_t mode = n->st.st_mode;
    if (S_ISLNK(mode)) reason_ = "it is a link on the host, which vexa does not remove";
    else if (S_ISDIR(mode)) reason_ = "it is a folder";
    else if (!S_ISREG(mode)) reason_ = "it is no regular file";
    else if ((mode & 0222) == 0) reason_ = "it is read-only (no write permission for anyone)";
    else if (::unlinkat(n->dir.get(), n->name.c_str(), 0) != 0) reason_ = refusalOf(errno);
    if (!reason_.empty()) return false;
    changed(n->dir.get());
    return true;
}

bool FolderDrive::removeDirectory(const DrivePath& path) {
    auto n = named(path);
    if (!n) return false;
    if (S_ISLNK(n->st.st_mode)) reason_ = "it is a link on the host, which vexa does not remove";
    else if (!S_ISDIR(n->st.st_mode)) reason_ = "it is no folder";
    else if (::unlinkat(n->dir.get(), n->name.c_str(), AT_REMOVEDIR) != 0)
        reason_ = refusalOf(errno == EEXIST ? ENOTEMPTY : errno);  // as POSIX lets a host say it
    if (!reason_.empty()) return false;
    changed(n->dir.get());
    return true;
}

bool FolderDrive::rename(const DrivePath& path, const Bytes& name) {
    auto n = named(path);
    if (!n) return false;
    const int dir = n->dir.get();
    const std::string fresh = cp932ToHostName(name);
    if (fresh == n->name) return true;
    // Another name that DOS would take for this one is another file's.
    if (const auto other = match(dir, name); other && *other != n->name) {
        reason_ = "something has that name already";
        return false;
    }
    if (::renameat2(dir, n->name.c_str(), dir, fresh.c_str(), RENAME_NOREPLACE) != 0) {
        // Where the host does not know the flag, or takes the new name for
        // the old one (a file system that ignores case), a plain rename
        // after the look above.
        struct stat there {};
        const bool same = errno == EEXIST && ::fstatat(dir, fresh.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                          there.st_dev == n->st.st_dev && there.st_ino == n->st.st_ino;
        const bool plain = same || errno == EINVAL || errno == ENOSYS;
        if (errno == EEXIST && !same) reason_ = "another process took that name meanwhile";
        else if (!plain || ::renameat(dir, n->name.c_str(), dir, fresh.c_str()) != 0) reason_ = refusalOf(errno);
        if (!reason_.empty()) return false;
    }
    changed(dir);
    return true;
}

}  // namespace vexa
