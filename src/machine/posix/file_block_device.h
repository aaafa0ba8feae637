// The image file of the host as a block device, with the locks an emulator
// or a disk tool may take on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "machine/dos/image/block_device.h"

namespace vexa::image {

// The image file, open for reading, and for writing when the host allows.
class FileDevice : public BlockDevice {
public:
    // nullptr, with `error` set, when the file cannot be opened for reading.
    // With `readOnly`, it is never opened for writing, and refuses every write.
    static std::unique_ptr<FileDevice> open(const std::string& path, std::string& error, bool readOnly = false);
    ~FileDevice() override;
    FileDevice(const FileDevice&) = delete;
    FileDevice& operator=(const FileDevice&) = delete;

    std::uint64_t size() const override;
    bool read(std::uint64_t offset, void* data, std::size_t n) override;
    bool write(std::uint64_t offset, const void* data, std::size_t n) override;
    bool flush() override;
    // Takes an exclusive lock on the whole file (both lock kinds an emulator
    // or a tool may use), without waiting: false when another holds one,
    // when the file has no write permission bit (even for root), or when
    // its path no longer names the file that was opened.
    bool beginWrite() override;
    void endWrite() override;
    std::string failureReason() const override { return failure_; }
    // A regular file takes a write anywhere (past its end it grows).
    bool holds(std::uint64_t, std::uint64_t) const override { return true; }

    // The host file's device and inode, to tell two drives on one image.
    std::pair<std::uint64_t, std::uint64_t> identity() const override { return {dev_, ino_}; }
    // The file's identity, size and change time; nullopt while the change
    // time is so recent that another change could still leave it as it is.
    std::optional<ChangeStamp> stamp() const override;

private:
    FileDevice() = default;
    bool failed(std::string why);
    std::string path_;
    int fd_ = -1;
    bool writable_ = false;
    bool locked_ = false;
    std::uint64_t dev_ = 0, ino_ = 0;
    std::string readOnly_;  // why the file cannot be written, when it cannot
    std::string failure_;
};

}  // namespace vexa::image
