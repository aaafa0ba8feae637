#include "machine/posix/file_block_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "machine/host_drives.h"

namespace vexa::image {

std::unique_ptr<FileDevice> FileDevice::open(const std::string& path, std::string& error, bool readOnly) {
    std::unique_ptr<FileDevice> d(new FileDevice);
    // Never wait on a FIFO or a device: open without blocking, then insist
    // on a regular file.
    d->path_ = path;
    d->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (d->fd_ < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(d->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "not a regular file";
        return nullptr;
    }
    d->dev_ = st.st_dev;
    d->ino_ = st.st_ino;
    if (readOnly) {
        d->readOnly_ = "the image file is opened only to be read";
        return d;
    }
    // Written only through a descriptor opened for it, and never when no
    // write permission bit is set: root could write, a folder drive would not.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        d->readOnly_ = "the image file has no write permission";
        return d;
    }
    const int rw = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    struct stat again {};
    if (rw < 0) {
        d->readOnly_ = errno == EROFS ? "the image file is on a read-only file system"
                                      : std::string("the image file cannot be written (") + std::strerror(errno) + ")";
        return d;
    }
    if (::fstat(rw, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
        ::close(rw);
        d->readOnly_ = "the image file was replaced while it was opened";
        return d;
    }
    ::close(d->fd_);
    d->fd_ = rw;
    d->writable_ = true;
    return d;
}

FileDevice::~FileDevice() {
    if (fd_ >= 0) {
        endWrite();
        ::close(fd_);
    }
}

std::uint64_t FileDevice::size() const {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

namespace {

std::int64_t nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::optional<ChangeStamp> FileDevice::stamp() const {
    // Every write moves the change time, which no program can set back; but
    // the time comes from a clock that ticks, cut to what the file system
    // keeps (whole seconds, two on FAT). A change in the tick of the last one
    // would leave the time as it is, so a stamp is given only once that
    // tick has passed. The file system's tick is guessed from the time's own
    // trailing zeros, never finer than it is; the clock read first is the
    // one the kernel dates changes with.
    timespec now{};
    struct stat st {};
#ifdef CLOCK_REALTIME_COARSE
    const clockid_t clock = CLOCK_REALTIME_COARSE;
    const std::int64_t kernelTick = 0;
#else
    // A finer clock runs ahead of the one changes are dated with by up to
    // the kernel's tick.
    const clockid_t clock = CLOCK_REALTIME;
    const std::int64_t kernelTick = 20'000'000;
#endif
    if (::clock_gettime(clock, &now) != 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
    const std::int64_t changed = nanoseconds(st.st_ctim);
    std::int64_t tick = st.st_ctim.tv_nsec == 0 ? 2'000'000'000 : 1;
    while (tick < 1'000'000'000 && st.st_ctim.tv_nsec % (tick * 10) == 0) tick *= 10;
    if (nanoseconds(now) < changed + tick + kernelTick) return std::nullopt;
    return ChangeStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                       static_cast<std::uint64_t>(st.st_size), changed, nanoseconds(st.st_mtim)};
}

namespace {

// All `n` bytes through pread or pwrite, however many calls it takes.
template <class Buffer, class Call>
bool whole(Buffer p, std::size_t n, std::uint64_t offset, Call call) {
    while (n > 0) {
        const ssize_t done = call(p, n, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        n -= static_cast<std::size_t>(done);
        offset += static_cast<std::uint64_t>(done);
    }
    return true;
}

}  // namespace

bool FileDevice::read(std::uint64_t offset, void* data, std::size_t n) {
    return whole(static_cast<char*>(data), n, offset,
                 [this](char* p, std::size_t k, off_t at) { return ::pread(fd_, p, k, at); });
}

bool FileDevice::failed(std::string why) {
    failure_ = std::move(why);
    return false;
}

bool FileDevice::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (!locked_) return failed("the image file is not locked for writing");
    errno = 0;
    if (!whole(static_cast<const char*>(data), n, offset,
               [this](const char* p, std::size_t k, off_t at) { return ::pwrite(fd_, p, k, at); }))
        return failed(std::string("the image file cannot be written (") +
                      (errno == 0 ? "short write" : std::strerror(errno)) + ")");
    return true;
}

bool FileDevice::flush() {
    while (::fdatasync(fd_) != 0)
        if (errno != EINTR)
            return failed(std::string("the image file cannot be flushed (") + std::strerror(errno) + ")");
    return true;
}

bool FileDevice::beginWrite() {
    if (!writable_) return failed(readOnly_);
    if (locked_) return true;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return failed("the image is locked by another process");
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &whole) != 0) {
        ::flock(fd_, LOCK_UN);
        return failed("the image is locked by another process");
    }
    locked_ = true;
    // Under the lock, so that a program that locks too cannot slip between:
    // the path still names this file, which still may be written.
    struct stat mine {
    }, named{};
    if (::fstat(fd_, &mine) != 0 || (mine.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        endWrite();
        return failed("the image file has no write permission");
    }
    if (mine.st_nlink == 0 || ::stat(path_.c_str(), &named) != 0 || named.st_dev != mine.st_dev ||
        named.st_ino != mine.st_ino) {
        endWrite();
        return failed("the image file " + path_ + " was replaced or renamed by another program since vexa opened it");
    }
    return true;
}

void FileDevice::endWrite() {
    if (!locked_) return;
    struct flock whole {};
    whole.l_type = F_UNLCK;
    whole.l_whence = SEEK_SET;
    ::fcntl(fd_, F_OFD_SETLK, &whole);
    ::flock(fd_, LOCK_UN);
    locked_ = false;
}

std::unique_ptr<BlockDevice> openImageFile(const std::string& path, std::string& error, bool readOnly) {
    return FileDevice::open(path, error, readOnly);
}

}  // namespace vexa::image
