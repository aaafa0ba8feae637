// Host files named by a host path exactly as given, for the image tool's
// host side: the path is followed as the system follows it, links and all,
// but never matched against other names as a drive's DOS names are, and
// never converted to Shift-JIS and back.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

std::unique_ptr<DriveFile> openHostFile(const std::string& path, std::string& error) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        error = errno == ENOENT ? "there is no such file"
                                : std::string("it cannot be opened (") + std::strerror(errno) + ")";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        error = kindOf(st);
        return nullptr;
    }
    return std::make_unique<HostFile>(std::move(fd));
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

}  // namespace vexa
