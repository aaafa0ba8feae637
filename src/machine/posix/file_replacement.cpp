#include "machine/posix/file_replacement.h"

#include <attr/libattr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "machine/posix/ending_signals.h"
#include "machine/host_os.h"

namespace vexa {

void FileDescriptor::reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

int FileDescriptor::close() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
}

std::ptrdiff_t HostFile::read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), data, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::optional<std::uint64_t> HostFile::size() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

namespace {

// The temporary files under way, for the signal handler: in each place a
// directory descriptor and a name, set and cleared only while the signals
// are blocked. A copy of several files has this many under way at most.
constexpr std::size_t kMostTemporaries = 128;
struct TemporaryPlace {
    std::atomic<int> dir{-1};
    char name[64];
};
TemporaryPlace gTemporaries[kMostTemporaries];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void removeTemporariesAndEnd(int signal) {
    for (TemporaryPlace& t : gTemporaries) {
        const int dir = t.dir.load();
        if (dir >= 0) ::unlinkat(dir, t.name, 0);
    }
    // The handler was installed to run once: the signal raised again now
    // takes its default action as soon as this returns.
    ::raise(signal);
}

// The handler, for as long as a copy runs; a signal the run ignores (under
// nohup, say) stays ignored.
class TemporaryRemovedOnSignal {
public:
    TemporaryRemovedOnSignal() {
        struct sigaction action {};
        action.sa_handler = removeTemporariesAndEnd;
        action.sa_flags = SA_RESETHAND;
        sigfillset(&action.sa_mask);
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
            struct sigaction& old = previous_[i];
            installed_[i] = ::sigaction(kEndingSignals[i], nullptr, &old) == 0 && old.sa_handler != SIG_IGN &&
                            ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
        }
    }
    ~TemporaryRemovedOnSignal() {
        for (std::size_t i = 0; i < kEndingSignals.size(); ++i)
            if (installed_[i]) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    }
    TemporaryRemovedOnSignal(const TemporaryRemovedOnSignal&) = delete;
    TemporaryRemovedOnSignal& operator=(const TemporaryRemovedOnSignal&) = delete;

private:
    std::array<struct sigaction, kEndingSignals.size()> previous_{};
    std::array<bool, kEndingSignals.size()> installed_{};
};

ReplaceOutcome failureOf(int error) {
    // EFBIG: the file does not fit where it goes, which to DOS is a full disk.
    return (error == ENOSPC || error == EDQUOT || error == EFBIG) ? ReplaceOutcome::DiskFull
                                                                  : ReplaceOutcome::CreationError;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The temporary file's name, also the handler's record, beside the
// destination; it starts with a dot so that it stays out of the way during
// the moment it exists.
class Temporary {
public:
    explicit Temporary(int dir) : dir_(dir) {}
    ~Temporary() { discard(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // The file, created; errno on failure.
    FileDescriptor create(mode_t mode) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::snprintf(name_, sizeof name_, ".vexa-copy-%ld-%u.tmp", static_cast<long>(::getpid()), counter++);
            SignalsHeld held;
            // A place for the handler's record; none free is a host that
            // could not take so many files at once.
            TemporaryPlace* place = nullptr;
            for (TemporaryPlace& t : gTemporaries)
                if (t.dir.load() < 0) {
                    place = &t;
                    break;
                }
            if (!place) {
                errno = EMFILE;
                return FileDescriptor();
            }
            FileDescriptor fd(::openat(dir_, name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
            if (fd) {
                std::snprintf(place->name, sizeof place->name, "%s", name_);
                place->dir.store(dir_);
                place_ = place;
            }
            if (fd || errno != EEXIST) return fd;
        }
        errno = EEXIST;
        return FileDescriptor();
    }
    // Renames the file over `name`; errno on failure, the file still there.
    int renameOver(const std::string& name) {
        SignalsHeld held;
        if (::renameat(dir_, name_, dir_, name.c_str()) != 0) return errno;
        forget();
        return 0;
    }
    // Gives the file the name `name` only where nothing has it (EEXIST
    // else), in one step that another process cannot come between; errno
    // on failure, the file still there.
    int renameAsNew(const std::string& name) {
        SignalsHeld held;
        if (::renameat2(dir_, name_, dir_, name.c_str(), RENAME_NOREPLACE) == 0) {
            forget();
            return 0;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
        // A file system without the flag (NFS, some FUSE ones): a hard link
        // fails as well where the name is taken. A crash before the unlink
        // leaves the temporary file beside the new one, both whole.
        if (::linkat(dir_, name_, dir_, name.c_str(), 0) != 0) return errno;
        discard();
        return 0;
    }
    void discard() {
        if (!place_) return;
        SignalsHeld held;
        ::unlinkat(dir_, name_, 0);
        forget();
    }

private:
    void forget() {
        place_->dir.store(-1);
        place_ = nullptr;
    }
    int dir_;
    char name_[64] = {};
    TemporaryPlace* place_ = nullptr;  // while the file is there
};

// Copies all of `source` into `out`; 0, or the errno that stopped it
// (-1 when the source could not be read).
int copyData(DriveFile& source, int out) {
    if (auto* host = dynamic_cast<HostFile*>(&source)) {
        // In the kernel, without the bytes passing through here, and as a
        // reflink where the file system shares blocks. In slices, so that a
        // signal is seen soon.
        for (;;) {
            const ssize_t n = ::copy_file_range(host->descriptor(), nullptr, out, nullptr, 8 << 20, 0);
            if (n == 0) return 0;
            if (n > 0) continue;
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
            return errno;
        }
    }
    // No larger than the file: a tree of small files is copied without
    // clearing a megabyte for each.
    const std::size_t size = std::min<std::uint64_t>(1 << 20, source.size().value_or(1 << 20) + 1);
    const std::unique_ptr<char[]> buffer(new char[size]);
    for (;;) {
        const std::ptrdiff_t n = source.read(buffer.get(), size);
        if (n < 0) return -1;
        if (n == 0) return 0;
        if (!writeAll(out, buffer.get(), static_cast<std::size_t>(n))) return errno;
    }
}

// Every attribute of the old file that is the file's own, the access ACL
// (system.posix_acl_access) included; only what the system marks to skip
// (a file system's private data, the kernel's own) stays behind.
extern "C" int copyAllButSkipped(const char* name, struct error_context* context) {
    return attr_copy_action(name, context) != ATTR_ACTION_SKIP;
}

// The new file takes what the old one had. False when something the user
// may keep could not be kept.
bool keepWhatTheOldFileHad(int dir, const std::string& name, const struct stat& old, int out) {
    // Ownership first, as changing it clears set-id bits. Only root may give
    // a file away; a member of the file's group still keeps the group.
    if (::fchown(out, old.st_uid, old.st_gid) != 0) {
        if (errno != EPERM) return false;
        if (::fchown(out, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return false;
    }
    FileDescriptor oldFile(::openat(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    struct stat now {};
    if (!oldFile || ::fstat(oldFile.get(), &now) != 0 || now.st_dev != old.st_dev || now.st_ino != old.st_ino)
        return false;
    if (attr_copy_fd(name.c_str(), oldFile.get(), name.c_str(), out, copyAllButSkipped, nullptr) != 0) return false;
    // After the ACL, which sets the group bits from its mask: the mode as it was.
    return ::fchmod(out, old.st_mode & 07777) == 0;
}

}  // namespace

namespace {

// The new content of `name` in `dir` (`directory`, the folder open for
// reading) written into `temporary` beside it, with what the old file had
// and `modified` as its time where given: the file still open, to be
// flushed. Its outcome, `cause` the errno when it failed.
ReplaceOutcome writeTemporary(Temporary& temporary, int directory, const std::string& name, const struct stat* old,
                              DriveFile& source, const std::optional<std::time_t>& modified, FileDescriptor& out,
                              int& cause) {
    auto failed = [&](int error) {
        cause = error;
        return failureOf(error);
    };
    // A new file gets the usual mode less the umask; a replacement starts
    // private and takes the old file's mode before it becomes visible.
    out = temporary.create(old ? 0600 : 0666);
    if (!out) return failed(errno);
    if (const int error = copyData(source, out.get()); error != 0)
        return error < 0 ? ReplaceOutcome::SourceUnreadable : failed(error);
    if (old && !keepWhatTheOldFileHad(directory, name, *old, out.get())) return failed(errno);
    if (modified) {
        const struct timespec times[2] = {{*modified, 0}, {*modified, 0}};
        if (::futimens(out.get(), times) != 0) return failed(errno);
    }
    return ReplaceOutcome::Copied;
}

// Gives the written `temporary` its name: over the old file, or only where
// nothing has the name; 0, or the errno (EEXIST: the name taken meanwhile).
int putInPlace(Temporary& temporary, const std::string& name, bool onlyNew) {
    return onlyNew ? temporary.renameAsNew(name) : temporary.renameOver(name);
}

ReplaceOutcome placedOutcome(int error, int& cause) {
    if (error == 0) return ReplaceOutcome::Copied;
    if (error == EEXIST) return ReplaceOutcome::NameTaken;
    cause = error;
    return failureOf(error);
}

ReplaceOutcome replaceKeepingCause(int dir, const std::string& name, const struct stat* old, bool onlyNew,
                                   DriveFile& source, int& cause) {
    FileDescriptor directory(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return cause = errno, failureOf(cause);
    TemporaryRemovedOnSignal handler;
    Temporary temporary(directory.get());
    FileDescriptor out;
    if (const ReplaceOutcome r = writeTemporary(temporary, directory.get(), name, old, source, {}, out, cause);
        r != ReplaceOutcome::Copied)
        return r;
    if (::fsync(out.get()) != 0) return cause = errno, failureOf(cause);
    if (const int error = out.close(); error != 0) return cause = error, failureOf(cause);
    if (const ReplaceOutcome r = placedOutcome(putInPlace(temporary, name, onlyNew), cause);
        r != ReplaceOutcome::Copied)
        return r;
    // The rename itself must reach the disk too. Failing here changes
    // nothing: the new file is already in place.
    ::fsync(directory.get());
    return ReplaceOutcome::Copied;
}

// One run of at most kMostTemporaries of `files`, from `from` to `to`.
ReplaceOutcome replaceRun(int directory, const std::vector<HostCopy>& files, std::size_t from, std::size_t to,
                          std::size_t& done, int& cause) {
    std::vector<std::unique_ptr<Temporary>> temporaries;
    for (std::size_t i = from; i < to; ++i) {
        const HostCopy& f = files[i];
        temporaries.push_back(std::make_unique<Temporary>(directory));
        FileDescriptor out;
        const ReplaceOutcome r =
            writeTemporary(*temporaries.back(), directory, f.name, f.old, *f.source, f.modified, out, cause);
        if (r != ReplaceOutcome::Copied) return r;
        if (const int error = out.close(); error != 0) return cause = error, failureOf(cause);
    }
    // One flush for all their bytes, before any of them takes its name.
    if (::syncfs(directory) != 0) return cause = errno, failureOf(cause);
    for (std::size_t i = from; i < to; ++i, ++done)
        if (const ReplaceOutcome r =
                placedOutcome(putInPlace(*temporaries[i - from], files[i].name, !files[i].old), cause);
            r != ReplaceOutcome::Copied)
            return r;
    ::fsync(directory);
    return ReplaceOutcome::Copied;
}

}  // namespace

ReplaceOutcome replaceFile(int dir, const std::string& name, const struct stat* old, DriveFile& source) {
    // The cleanup on the way out makes calls of its own: the cause is kept
    // apart from them and handed back last.
    int cause = 0;
    const ReplaceOutcome outcome = replaceKeepingCause(dir, name, old, false, source, cause);
    errno = cause;
    return outcome;
}

ReplaceOutcome createFile(int dir, const std::string& name, DriveFile& source) {
    int cause = 0;
    const ReplaceOutcome outcome = replaceKeepingCause(dir, name, nullptr, true, source, cause);
    errno = cause;
    return outcome;
}

int roomForFile(int dir, std::uint64_t size) {
    // The temporary file is made beside the destination: its folder must
    // take a new name, and its file system the bytes.
    if (::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct statvfs fs {};
    if (::fstatvfs(dir, &fs) != 0) return 0;  // the host does not tell: the copy will see
    if (fs.f_flag & ST_RDONLY) return EROFS;
    const std::uint64_t block = fs.f_frsize ? fs.f_frsize : fs.f_bsize;
    // Root may use the blocks kept back for it.
    const std::uint64_t room = static_cast<std::uint64_t>(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * block;
    return block && (size + block - 1) / block * block > room ? ENOSPC : 0;
}

ReplaceOutcome replaceFiles(int dir, const std::vector<HostCopy>& files, std::size_t& done) {
    done = 0;
    int cause = 0;
    FileDescriptor directory(::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory) return failureOf(errno);
    TemporaryRemovedOnSignal handler;
    ReplaceOutcome outcome = ReplaceOutcome::Copied;
    for (std::size_t from = 0; from < files.size() && outcome == ReplaceOutcome::Copied; from += kMostTemporaries)
        outcome =
            replaceRun(directory.get(), files, from, std::min(files.size(), from + kMostTemporaries), done, cause);
    errno = cause;
    return outcome;
}

}  // namespace vexa
