// Bytes of a medium at offsets: the image file itself (posix/file_block_device.h),
// or a window of it (a partition, a container's data). The layers above see
// only this, so each can be tested alone (the tests put a recording in memory
// under them).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexa::image {

// What a medium's state is known by: two equal stamps, no byte of it changed
// between them, by this process or another.
struct ChangeStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t changed = 0, modified = 0;  // a file's times in ns; in memory, a count of writes
    bool operator==(const ChangeStamp&) const = default;
};

class BlockDevice {
public:
    virtual ~BlockDevice() = default;
    // The medium's size in bytes.
    virtual std::uint64_t size() const = 0;
    // `n` bytes at `offset` into `data`; false when they cannot all be read.
    virtual bool read(std::uint64_t offset, void* data, std::size_t n) = 0;
    // `n` bytes at `offset`; false when they cannot all be written.
    virtual bool write(std::uint64_t offset, const void* data, std::size_t n) = 0;
    // Everything written so far is on the medium when this returns true.
    virtual bool flush() = 0;
    // Before the first write of a change: false when the medium may not be
    // written now (read-only, write-protected, locked by another process).
    virtual bool beginWrite() = 0;
    // After the change, written or not.
    virtual void endWrite() = 0;
    // Whether bytes [offset, offset + n) exist on the medium to be written
    // (a floppy image may lack sectors): asked before a change writes any.
    virtual bool holds(std::uint64_t offset, std::uint64_t n) const { return offset <= size() && n <= size() - offset; }
    // Why the last call that failed failed, in the user's terms ("the
    // image is locked by another process"); empty when unknown.
    virtual std::string failureReason() const { return {}; }
    // What tells this medium from another that may hold the same bytes (a
    // host file's device and inode); zeros where there is nothing to tell.
    virtual std::pair<std::uint64_t, std::uint64_t> identity() const { return {0, 0}; }
    // Where byte `at` of this medium lies in the file beneath all the
    // layers; nullopt where no byte stands for it.
    virtual std::optional<std::uint64_t> fileOffset(std::uint64_t at) const { return at; }
    // Where bytes [at, at + n) lie in that file when they lie there in one
    // run, in order, each once; nullopt where they do not.
    virtual std::optional<std::uint64_t> fileRun(std::uint64_t at, std::uint64_t n) const {
        return at <= size() && n <= size() - at ? std::optional(at) : std::nullopt;
    }
    // The medium's state now, for what was read to be kept until it
    // changes; nullopt when a change could not be told from the stamp (then
    // nothing read may be kept past the call that read it).
    virtual std::optional<ChangeStamp> stamp() const { return std::nullopt; }
};

// A medium's write lock while it lives: beginWrite when made, and endWrite
// when gone if the lock was taken, so that no way out of a change leaves the
// image locked.
class WriteLock {
public:
    explicit WriteLock(BlockDevice& medium) : medium_(medium), held_(medium.beginWrite()) {}
    ~WriteLock() {
        if (held_) medium_.endWrite();
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    // Whether the medium may be written now (see beginWrite).
    explicit operator bool() const { return held_; }

private:
    BlockDevice& medium_;
    const bool held_;
};

// A device made of another's bytes, flushed and locked through it.
class PartOfDevice : public BlockDevice {
public:
    bool flush() override { return base_.flush(); }
    bool beginWrite() override { return !protected_ && base_.beginWrite(); }
    void endWrite() override { base_.endWrite(); }
    std::optional<ChangeStamp> stamp() const override { return base_.stamp(); }
    std::string failureReason() const override {
        return protected_ ? "the image is write-protected" : base_.failureReason();
    }
    // A part says itself how its bytes map onto the base's.
    std::optional<std::uint64_t> fileRun(std::uint64_t, std::uint64_t) const override { return std::nullopt; }

protected:
    PartOfDevice(BlockDevice& base, bool writeProtected) : base_(base), protected_(writeProtected) {}
    BlockDevice& base_;
    bool protected_;
};

// A part of another device: bytes [offset, offset + length) of it. Reads past
// `length` fail; with `zerosPast` set, reads past the base's end (but inside
// the window) give zeros, for containers whose file may be shorter than its disk.
class WindowDevice : public PartOfDevice {
public:
    WindowDevice(BlockDevice& base, std::uint64_t offset, std::uint64_t length, bool zerosPast = false)
        : PartOfDevice(base, false), offset_(offset), length_(length), zerosPast_(zerosPast) {}
    std::uint64_t size() const override { return length_; }
    bool read(std::uint64_t offset, void* data, std::size_t n) override;
    bool write(std::uint64_t offset, const void* data, std::size_t n) override;
    bool holds(std::uint64_t offset, std::uint64_t n) const override;
    std::optional<std::uint64_t> fileOffset(std::uint64_t at) const override {
        return at < length_ ? base_.fileOffset(offset_ + at) : std::nullopt;
    }
    // Past a short file's end the run goes on where a write would put it.
    std::optional<std::uint64_t> fileRun(std::uint64_t at, std::uint64_t n) const override {
        if (at > length_ || n > length_ - at) return std::nullopt;
        const std::uint64_t in = base_.size() > offset_ + at ? base_.size() - offset_ - at : 0;
        return base_.fileRun(offset_ + at, zerosPast_ ? std::min(n, in) : n);
    }

private:
    std::uint64_t offset_, length_;
    bool zerosPast_;
};

// A disk whose sectors lie scattered in the base device: each piece maps a
// run of the disk's bytes to the base's bytes. Bytes no piece covers do not
// exist: reading or writing them fails.
class MappedDevice : public PartOfDevice {
public:
    struct Piece {
        std::uint64_t at = 0;      // on the disk
        std::uint64_t hostAt = 0;  // in the base
        std::uint64_t length = 0;
        // Copies of the run one after another in the base (an NFD sector's
        // retry data): read from the first, written to all.
        std::uint32_t copies = 1;
    };
    MappedDevice(BlockDevice& base, std::vector<Piece> pieces, std::uint64_t size, bool writeProtected);
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* data, std::size_t n) override;
    bool write(std::uint64_t offset, const void* data, std::size_t n) override;
    bool holds(std::uint64_t offset, std::uint64_t n) const override;
    std::optional<std::uint64_t> fileOffset(std::uint64_t at) const override {
        for (const Piece& p : pieces_)
            if (at >= p.at && at - p.at < p.length) return base_.fileOffset(p.hostAt + (at - p.at));
        return std::nullopt;
    }
    std::optional<std::uint64_t> fileRun(std::uint64_t at, std::uint64_t n) const override {
        for (const Piece& p : pieces_)
            if (at >= p.at && at - p.at < p.length)
                return p.copies == 1 && n <= p.length - (at - p.at) ? base_.fileRun(p.hostAt + (at - p.at), n)
                                                                    : std::nullopt;
        return std::nullopt;
    }

private:
    template <class F>
    bool each(std::uint64_t offset, std::size_t n, F f) const;
    std::vector<Piece> pieces_;  // sorted by `at`, not overlapping
    std::uint64_t size_;
};

}  // namespace vexa::image
