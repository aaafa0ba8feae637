#include "machine/posix/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vexa {

namespace {

std::string errorText(const char* what) { return std::string(what) + " (" + std::strerror(errno) + ")"; }

// The folder and the name of `path`, as the folder's descriptor and the last part.
bool split(const std::string& path, int& dir, std::string& name) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return dir >= 0;
}

}  // namespace

std::unique_ptr<NewFile> NewFile::create(const std::string& path, std::string& error) {
    auto f = std::make_unique<FolderNewFile>();
    if (!split(path, f->dir_, f->name_)) {
        error = errorText("its folder cannot be opened");
        return nullptr;
    }
    struct stat st {};
    if (f->name_.empty() || f->name_ == "." || f->name_ == "..") {
        error = "it names a folder, not a file";
        return nullptr;
    }
    if (::fstatat(f->dir_, f->name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        error = "it exists already (vexa makes a new file only, never over one)";
        return nullptr;
    }
    if (errno != ENOENT) {
        error = errorText("it cannot be looked at");
        return nullptr;
    }
    f->fd_ = ::openat(f->dir_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (f->fd_ >= 0) return f;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        error = errorText("its folder cannot take a new file");
        return nullptr;
    }
    // No unnamed files here: a hidden name beside it, made exclusively.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && f->fd_ < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".vexa-new-%ld-%u.tmp", static_cast<long>(::getpid()), counter++);
        f->fd_ = ::openat(f->dir_, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (f->fd_ >= 0) f->temporary_ = name;
        else if (errno != EEXIST) break;
    }
    if (f->fd_ < 0) {
        error = errorText("its folder cannot take a new file");
        return nullptr;
    }
    return f;
}

FolderNewFile::~FolderNewFile() {
    if (!temporary_.empty() && !committed_) ::unlinkat(dir_, temporary_.c_str(), 0);
    if (fd_ >= 0) ::close(fd_);
    if (dir_ >= 0) ::close(dir_);
}

bool FolderNewFile::failed(std::string why) {
    failure_ = std::move(why);
    return false;
}

std::uint64_t FolderNewFile::size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool FolderNewFile::read(std::uint64_t offset, void* data, std::size_t n) {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t done = ::pread(fd_, p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done, n -= static_cast<std::size_t>(done), offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

bool FolderNewFile::write(std::uint64_t offset, const void* data, std::size_t n) {
    const auto* p = static_cast<const char*>(data);
    errno = 0;
    while (n > 0) {
        const ssize_t done = ::pwrite(fd_, p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return failed(errno == 0 ? "a short write" : std::strerror(errno));
        p += done, n -= static_cast<std::size_t>(done), offset += static_cast<std::uint64_t>(done);
        unsent_ += static_cast<std::uint64_t>(done);
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // A big file goes to the disk while the rest is still being made, so
    // that the flush at the end waits for little more than the last of it.
    // Only a start: a file system that cannot is flushed at the end alike.
    constexpr std::uint64_t kSentEach = 16 << 20;
    if (unsent_ >= kSentEach) {
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
        unsent_ = 0;
    }
#endif
    return true;
}

bool FolderNewFile::flush() {
    while (::fdatasync(fd_) != 0)
        if (errno != EINTR) return failed(errorText("it cannot be flushed"));
    return true;
}

bool FolderNewFile::commit() {
    while (::fsync(fd_) != 0)
        if (errno != EINTR) return failed(errorText("it cannot be flushed"));
    int linked = -1;
    if (temporary_.empty()) {
        // The unnamed file through its /proc link, or by its descriptor
        // where /proc is missing (that asks for privilege).
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        linked = ::linkat(AT_FDCWD, self.c_str(), dir_, name_.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = ::linkat(fd_, "", dir_, name_.c_str(), AT_EMPTY_PATH);
    } else {
        linked = ::renameat2(dir_, temporary_.c_str(), dir_, name_.c_str(), RENAME_NOREPLACE);
        // A file system without renameat2's flags: a link, which never replaces either.
        if (linked != 0 && (errno == EINVAL || errno == ENOSYS)) {
            linked = ::linkat(dir_, temporary_.c_str(), dir_, name_.c_str(), 0);
            if (linked == 0) ::unlinkat(dir_, temporary_.c_str(), 0);
        }
    }
    if (linked != 0)
        return failed(errno == EEXIST ? "another file took its name meanwhile, and is left as it is"
                                      : errorText("it cannot be given its name"));
    committed_ = true;
    // The name must reach the disk too; failing here, the file is in place all the same.
    ::fsync(dir_);
    return true;
}

}  // namespace vexa
