// The text-file reader: a file read as items, one comma- or line-delimited
// field at a time, as the DOS BASIC's INPUT# reads them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "machine/dos/drive.h"
#include "platform.h"

namespace vexa {

class ItemReader {
public:
    // An item longer than `keep` bytes comes back as its first `keep` bytes:
    // the rest is read past to find its end, never stored, so that an item
    // costs no more than what is kept of it, however long the file.
    explicit ItemReader(std::unique_ptr<DriveFile> file, std::size_t keep = SIZE_MAX);

    // No character left: the physical end, or a Ctrl-Z byte.
    bool atEnd();
    // The next item; nullopt when no character is left to read.
    std::optional<Bytes> readItem();

private:
    class Item;

    // The file's bytes, one read at a time; -1 at the physical end (a medium
    // that cannot be read ends there too).
    int peekByte();
    bool fill();
    // The bytes as the reader sees them outside quotes: NULs and stray line
    // feeds (with a carriage return right after one) dropped, line ends folded.
    int peekToken(std::size_t k);
    int getToken();
    int readToken();
    void skipBlanks();
    // Where the next of one of the bytes the scans stop at lies in the buffer,
    // at or after the read position (the buffer's end when nowhere). Each is
    // remembered, so that a read is searched once however many items it holds.
    std::size_t next(int special);
    // Adds the bytes up to the first of the `stops` to the item: the byte
    // found there, not yet consumed, or -1 at the end of the file.
    int scanTo(Item& item, std::initializer_list<int> stops);
    void readBare(Item& item);
    void readQuoted(Item& item);

    std::unique_ptr<DriveFile> file_;
    std::size_t keep_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool ended_ = false;
    int ahead_[2] = {0, 0};
    std::size_t aheadCount_ = 0;
    std::size_t found_[6];
};

}  // namespace vexa
