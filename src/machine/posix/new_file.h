// A new host file made whole or not at all, never over another: written
// unnamed in its folder (O_TMPFILE), or under a hidden temporary name where
// the file system has no unnamed files, flushed, then linked into place
// under its name only while nothing holds that name (linkat, or renameat2
// with RENAME_NOREPLACE), and the folder flushed. A kill before that leaves
// no file of that name; an unnamed file leaves nothing at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "machine/host_drives.h"

namespace vexa {

class FolderNewFile final : public NewFile {
public:
    FolderNewFile() = default;
    // What was not put in place goes.
    ~FolderNewFile() override;
    FolderNewFile(const FolderNewFile&) = delete;
    FolderNewFile& operator=(const FolderNewFile&) = delete;

    std::uint64_t size() const override;
    bool read(std::uint64_t offset, void* data, std::size_t n) override;
    bool write(std::uint64_t offset, const void* data, std::size_t n) override;
    bool flush() override;
    std::string failureReason() const override { return failure_; }
    bool commit() override;

private:
    friend class NewFile;
    bool failed(std::string why);
    int dir_ = -1, fd_ = -1;
    std::string name_, temporary_;  // temporary_ empty for an unnamed file
    bool committed_ = false;
    std::string failure_;
    std::uint64_t unsent_ = 0;  // bytes written since the disk was last asked to take them
};

}  // namespace vexa
