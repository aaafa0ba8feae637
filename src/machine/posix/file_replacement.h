// Crash-safe replacement of one file of a host directory, done entirely
// through directory descriptors: a temporary file beside the destination,
// the old file's mode, owner, group, ACLs and extended attributes kept, then
// a rename over it and the directory flushed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "machine/dos/drive.h"

namespace vexa {

// An owned descriptor, closed when it goes.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset();
    // Hands the descriptor on to whatever closes it from now on.
    int release() { return std::exchange(fd_, -1); }
    // Closes now, so that a failure to write back can be seen: 0, or errno.
    int close();

private:
    int fd_;
};

// A regular host file open for reading.
class HostFile : public DriveFile {
public:
    explicit HostFile(FileDescriptor fd) : fd_(std::move(fd)) {}
    std::ptrdiff_t read(char* data, std::size_t size) override;
    std::optional<std::uint64_t> size() const override;
    int descriptor() const { return fd_.get(); }

private:
    FileDescriptor fd_;
};

// Makes `name` in the directory `dir` (a descriptor of it, O_PATH will do)
// hold all of `source`'s bytes. `old` is the file being replaced, nullptr
// for a new name. A signal that ends the run meanwhile (SIGINT, SIGTERM,
// SIGHUP) removes the temporary file first. When it fails, errno is what
// the host said (0 when the source could not be read).
ReplaceOutcome replaceFile(int dir, const std::string& name, const struct stat* old, DriveFile& source);

// The same for a name that nothing has: NameTaken, changing nothing, when
// something has it by the time the new file would take it (another process
// may make it meanwhile). The name appears only with the whole file flushed.
ReplaceOutcome createFile(int dir, const std::string& name, DriveFile& source);

// One file of a replacement of several in one folder: its name there, the
// file it replaces (nullptr for a name that nothing has), its bytes, and
// the modification time it is to have, where it is to have one.
struct HostCopy {
    std::string name;
    const struct stat* old = nullptr;
    DriveFile* source = nullptr;
    std::optional<std::time_t> modified;
};

// Makes each of `files` in `dir` hold its source's bytes as replaceFile
// makes one, flushed together: a run of them written beside their names,
// the file system flushed once, then each renamed over its name (a new one
// only where nothing has the name) and the folder flushed. A crash leaves
// each wholly old or wholly new; a signal that ends the run removes every
// temporary file first. Copied, or how the first that failed ended (errno
// as replaceFile sets it); `done` of them are in place.
ReplaceOutcome replaceFiles(int dir, const std::vector<HostCopy>& files, std::size_t& done);

// Whether the folder `dir` takes a new file of `size` bytes now, as far as
// the host tells without writing: 0, or the errno that the copy would meet
// (EACCES, EROFS, ENOSPC).
int roomForFile(int dir, std::uint64_t size);

}  // namespace vexa
