// An image held in memory: the browser's page has the user's file only as
// bytes, and hands them back when the program has ended. Nothing else holds
// the bytes, so no other process can lock them or see a change half made.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "machine/dos/image/block_device.h"

namespace vexa::image {

class MemoryDevice : public BlockDevice {
public:
    // Over `bytes`, which outlive the device; `writable` false for an image
    // that must never change.
    explicit MemoryDevice(std::vector<std::uint8_t>& bytes, bool writable = true)
        : bytes_(bytes), writable_(writable) {}

    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, void* data, std::size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
        if (n > 0) std::memcpy(data, bytes_.data() + offset, n);
        return true;
    }
    bool write(std::uint64_t offset, const void* data, std::size_t n) override {
        // A write at the end grows the image, as a file does (an FDD appends).
        if (!writing_ || offset > bytes_.size()) return false;
        if (n > bytes_.size() - offset) bytes_.resize(offset + n);
        if (n > 0) std::memcpy(bytes_.data() + offset, data, n);
        changed_ = true;
        ++writes_;
        return true;
    }
    // In memory every write is already where it goes; the flush is where the
    // page hears that the image changed.
    bool flush() override {
        if (changed_ && flushed) flushed();
        return true;
    }
    bool beginWrite() override { return writing_ = writable_; }
    void endWrite() override { writing_ = false; }
    // Nothing but this device changes the bytes: its writes tell every change.
    std::optional<ChangeStamp> stamp() const override {
        return ChangeStamp{0, 0, bytes_.size(), static_cast<std::int64_t>(writes_), 0};
    }

    // Whether any write reached the bytes.
    bool changed() const { return changed_; }
    // Called at each flush once the bytes have changed.
    std::function<void()> flushed;

private:
    std::vector<std::uint8_t>& bytes_;
    bool writable_;
    bool writing_ = false;
    bool changed_ = false;
    std::uint64_t writes_ = 0;
};

}  // namespace vexa::image
