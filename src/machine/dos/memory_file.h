// A file held in memory, read as a drive's file is: for tests, fuzz targets
// and anything else that has its bytes already.
#pragma once

#include <algorithm>
#include <cstring>

#include "machine/dos/drive.h"

namespace vexa {

class MemoryFile : public DriveFile {
public:
    // At most `chunk` bytes come back from one read, so that a reader can be
    // made to meet the seams between reads anywhere.
    explicit MemoryFile(Bytes bytes, std::size_t chunk = SIZE_MAX) : bytes_(std::move(bytes)), chunk_(chunk) {}

    std::ptrdiff_t read(char* data, std::size_t size) override {
        const std::size_t n = std::min({size, chunk_, bytes_.size() - pos_});
        if (n > 0) std::memcpy(data, bytes_.data() + pos_, n);
        pos_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    std::optional<std::uint64_t> size() const override { return bytes_.size(); }

private:
    Bytes bytes_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
};

}  // namespace vexa
