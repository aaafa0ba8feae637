// A medium in memory that records every write and flush, for tests that
// replay a change up to each crash point, and for the fuzz targets; a write
// at its end grows it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "machine/dos/image/block_device.h"

namespace vexa::image {

class RecordingDevice : public BlockDevice {
public:
    struct Event {
        bool flush = false;
        std::uint64_t offset = 0;
        std::string bytes;  // what was written
    };
    explicit RecordingDevice(std::string bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read(std::uint64_t offset, void* data, std::size_t n) override {
        if (offset > bytes_.size() || n > bytes_.size() - offset) return false;
        std::memcpy(data, bytes_.data() + offset, n);
        return true;
    }
    bool write(std::uint64_t offset, const void* data, std::size_t n) override {
        // A write at the end grows the medium, as a file does.
        if (!writable || offset > bytes_.size()) return false;
        if (n > bytes_.size() - offset) bytes_.resize(offset + n);
        std::memcpy(bytes_.data() + offset, data, n);
        events_.push_back({false, offset, std::string(static_cast<const char*>(data), n)});
        return true;
    }
    bool flush() override {
        events_.push_back({true, 0, {}});
        return true;
    }
    bool beginWrite() override { return writable; }
    void endWrite() override {}

    const std::string& bytes() const { return bytes_; }
    const std::vector<Event>& events() const { return events_; }
    int flushes() const {
        return static_cast<int>(std::count_if(events_.begin(), events_.end(), [](const Event& e) { return e.flush; }));
    }
    bool writable = true;

private:
    std::string bytes_;
    std::vector<Event> events_;
};

}  // namespace vexa::image
