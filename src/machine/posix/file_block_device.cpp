#include "machine/posix/file_block_device.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine/dos/image/image_drive.h"

namespace vexa::image {

std::unique_ptr<FileDevice> FileDevice::open(const std::string& path, std::string& error) {
    std::unique_ptr<FileDevice> d(new FileDevice);
    // Never wait on a FIFO or a device: open without blocking, then insist
    // on a regular file.
    d->fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    d->writable_ = d->fd_ >= 0;
    if (d->fd_ < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        d->reason_ = errno == EROFS ? "the image file is on a read-only file system"
                                    : std::string("the image file may not be written (") + std::strerror(errno) + ")";
        d->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    }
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
    // A file that nobody may write is read-only to its owner's mind, root's
    // power to write it anyway notwithstanding.
    if (d->writable_ && (st.st_mode & 0222) == 0) {
        d->writable_ = false;
        d->reason_ = "the image file may not be written (it has no write permission)";
    }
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

// The host's words for a failed read or write of the image file.
std::string mediumError(const char* what) {
    const int error = errno;
    if (error == 0) return std::string("the image file ended before the ") + what + " was done";
    return std::string("the image file could not be ") + what + " (" + std::strerror(error) + ")";
}

}  // namespace

bool FileDevice::read(std::uint64_t offset, void* data, std::size_t n) {
    errno = 0;
    if (whole(static_cast<char*>(data), n, offset,
              [this](char* p, std::size_t k, off_t at) { return ::pread(fd_, p, k, at); }))
        return true;
    reason_ = mediumError("read");
    return false;
}

bool FileDevice::write(std::uint64_t offset, const void* data, std::size_t n) {
    if (!locked_) return false;
    errno = 0;
    if (whole(static_cast<const char*>(data), n, offset,
              [this](const char* p, std::size_t k, off_t at) { return ::pwrite(fd_, p, k, at); }))
        return true;
    reason_ = mediumError("written");
    return false;
}

bool FileDevice::flush() {
    while (::fdatasync(fd_) != 0)
        if (errno != EINTR) {
            reason_ = mediumError("flushed");
            return false;
        }
    return true;
}

bool FileDevice::beginWrite() {
    if (!writable_) return false;  // the reason was kept when it was opened
    if (locked_) return true;
    static const char* const kLocked = "the image is locked by another process (close the emulator that uses it)";
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        reason_ = errno == EWOULDBLOCK ? kLocked
                                       : std::string("the image could not be locked (") + std::strerror(errno) + ")";
        return false;
    }
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd_, F_OFD_SETLK, &whole) != 0) {
        reason_ = errno == EAGAIN || errno == EACCES
                      ? kLocked
                      : std::string("the image could not be locked (") + std::strerror(errno) + ")";
        ::flock(fd_, LOCK_UN);
        return false;
    }
    locked_ = true;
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

std::unique_ptr<ImageDrive> openImageDrive(const std::string& file, int partition, std::string& error) {
    auto device = FileDevice::open(file, error);
    std::unique_ptr<ImageDrive> d;
    if (device) d = openImage(std::move(device), partition, error);
    if (!d) error = file + ": " + error;
    return d;
}

}  // namespace vexa::image
