// The text-file reader: a file read as items, one comma- or line-delimited
// field at a time, as the DOS BASIC's INPUT# reads them.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform.h"

namespace vexa {

// Bytes one at a time; -1 at the physical end.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual int peek() = 0;
    virtual int get() = 0;
};

class StringSource : public ByteSource {
public:
    explicit StringSource(Bytes bytes) : bytes_(std::move(bytes)) {}
    int peek() override;
    int get() override;

private:
    Bytes bytes_;
    std::size_t pos_ = 0;
};

class FileSource : public ByteSource {
public:
    explicit FileSource(std::ifstream stream) : stream_(std::move(stream)) {}
    int peek() override;
    int get() override;

private:
    std::ifstream stream_;
};

class ItemReader {
public:
    explicit ItemReader(std::unique_ptr<ByteSource> source);
    ~ItemReader();
    ItemReader(ItemReader&&) noexcept;
    ItemReader& operator=(ItemReader&&) noexcept;

    // No character left: the physical end, or a Ctrl-Z byte.
    bool atEnd();
    // The next item; nullopt when no character is left to read.
    std::optional<Bytes> readItem();

    class Tokens;

private:
    std::unique_ptr<ByteSource> source_;
    std::unique_ptr<Tokens> tokens_;
};

}  // namespace vexa
