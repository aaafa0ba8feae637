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

#include "machine/dos/image/block_device.h"

namespace vexa {

class NewFile : public image::BlockDevice {
public:
    // nullptr, with `error` saying why, when `path` names something already
    // or its folder cannot take a file.
    static std::unique_ptr<NewFile> create(const std::string& path, std::string& error);
    // What was not put in place goes.
    ~NewFile() override;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    std::uint64_t size() const override;
    bool read(std::uint64_t offset, void* data, std::size_t n) override;
    bool write(std::uint64_t offset, const void* data, std::size_t n) override;
    bool flush() override;
    bool beginWrite() override { return true; }
    void endWrite() override {}
    bool holds(std::uint64_t, std::uint64_t) const override { return true; }
    std::string failureReason() const override { return failure_; }

    // Flushes the file and gives it its name, then flushes the folder; false,
    // with failureReason, when it cannot (another file took the name
    // meanwhile, say), and nothing then holds the name.
    bool commit();

private:
    NewFile() = default;
    bool failed(std::string why);
    int dir_ = -1, fd_ = -1;
    std::string name_, temporary_;  // temporary_ empty for an unnamed file
    bool committed_ = false;
    std::string failure_;
};

}  // namespace vexa
