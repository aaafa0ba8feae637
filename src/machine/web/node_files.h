// The node build's image files, through node's own file API. The build's
// POSIX calls reach node's files too, but with times in whole seconds, an
// fstat that looks the path up again, a flush that does nothing and no
// locks to be seen; what an image's safety rests on is asked of node here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vexa::node {

// What a host file is known by: two equal stamps, no change between them
// that the file system could tell.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::string modified, changed;  // node's times in nanoseconds, as its digits
    std::uint32_t mode = 0, owner = 0, group = 0;
    std::string lockKey;  // the file as /proc/locks names it: "MAJOR:MINOR:INODE"
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file that `path` names, links followed; false, with
// `error` the host's words, when there is none.
bool stampOf(const std::string& path, FileStamp& stamp, std::string& error);

// Why the file `stamp` was taken of, at `path`, may not be written, in the
// words the native program uses: no write permission bit (root included),
// no permission, a read-only file system, a lock another process holds on
// it; empty when it may be written.
std::string whyUnwritable(const std::string& path, const FileStamp& stamp);

// How a write-back ended.
enum class WriteBack { kWritten, kChanged, kFailed };

// Makes the file `path` names (through a link, the file the link names,
// and the link stays) hold `size` bytes at `data`: written beside it under a
// name made exclusively, with its mode, owner and group, flushed, then
// renamed over it and its folder flushed. Not when the file no longer has
// the stamp `read` (another program changed it), may not be written, or
// when any step fails; then the file is as it was, the bytes beside it
// gone, and `error` says why.
WriteBack writeBack(const std::string& path, const FileStamp& read, const std::uint8_t* data, std::size_t size,
                    std::string& error);

}  // namespace vexa::node
