#include "machine/dos/item_reader.h"

#include <algorithm>
#include <cstring>

#include "sjis_text.h"

namespace vexa {

namespace {

constexpr int kEnd = -1;      // physical end or Ctrl-Z: never consumed
constexpr int kLineEnd = -2;  // CR, or CR LF
constexpr int kCtrlZ = 0x1A;
constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::size_t kUnknown = SIZE_MAX;

// The bytes the scans stop at, by their place in found_.
constexpr unsigned char kSpecials[] = {',', 0x0D, 0x0A, 0x00, kCtrlZ, '"'};
enum Special { kComma, kCr, kLf, kNul, kEof, kQuote };

}  // namespace

// An item as it is read: its first `keep` bytes, and as much of the rest as
// the removal of trailing blanks needs to know. Trailing ASCII and full-width
// spaces go, a tab stays; the walk goes by characters, so a 0x40 trail byte
// after another lead is not taken for half a space.
class ItemReader::Item {
public:
    Item(std::size_t keep, bool trim) : keep_(keep), trim_(trim) {}

    void add(const char* data, std::size_t size) {
        if (text_.size() < keep_) text_.append(data, std::min(size, keep_ - text_.size()));
        if (!trim_) return;
        for (std::size_t i = 0; i < size && kept_ < keep_; ++i) {
            const auto b = static_cast<uint8_t>(data[i]);
            ++length_;
            if (lead_) {
                lead_ = false;
                if (!(leadByte_ == 0x81 && b == 0x40)) kept_ = length_;
            } else if (isLeadByte(b)) {
                lead_ = true;
                leadByte_ = b;
            } else if (b != ' ') {
                kept_ = length_;
            }
        }
    }
    void add(int byte) {
        const char c = static_cast<char>(byte);
        add(&c, 1);
    }

    Bytes take() {
        // A lead byte last of all is a character of its own, and no blank.
        if (trim_ && lead_) kept_ = length_;
        if (trim_ && kept_ < text_.size()) text_.resize(kept_);
        return std::move(text_);
    }

private:
    std::size_t keep_;
    bool trim_;
    Bytes text_;
    std::size_t length_ = 0;  // of the whole item, while it still matters
    std::size_t kept_ = 0;    // up to the end of its last non-blank character
    bool lead_ = false;
    uint8_t leadByte_ = 0;
};

ItemReader::ItemReader(std::unique_ptr<DriveFile> file, std::size_t keep)
    : file_(std::move(file)), keep_(keep), buffer_(kReadSize) {
    std::fill(std::begin(found_), std::end(found_), kUnknown);
}

bool ItemReader::fill() {
    if (ended_) return false;
    const std::ptrdiff_t n = file_->read(buffer_.data(), buffer_.size());
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    std::fill(std::begin(found_), std::end(found_), kUnknown);
    return true;
}

int ItemReader::peekByte() {
    if (pos_ == end_ && !fill()) return -1;
    return static_cast<uint8_t>(buffer_[pos_]);
}

std::size_t ItemReader::next(int special) {
    std::size_t& at = found_[special];
    if (at == kUnknown || at < pos_) {
        const void* hit = std::memchr(buffer_.data() + pos_, kSpecials[special], end_ - pos_);
        at = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - buffer_.data()) : end_;
    }
    return at;
}

int ItemReader::readToken() {
    for (;;) {
        const int b = peekByte();
        if (b < 0 || b == kCtrlZ) return kEnd;
        ++pos_;
        if (b == 0x00) continue;
        if (b == 0x0A) {
            if (peekByte() == 0x0D) ++pos_;
            continue;
        }
        if (b == 0x0D) {
            if (peekByte() == 0x0A) ++pos_;
            return kLineEnd;
        }
        return b;
    }
}

int ItemReader::peekToken(std::size_t k) {
    while (aheadCount_ <= k) ahead_[aheadCount_++] = readToken();
    return ahead_[k];
}

int ItemReader::getToken() {
    const int t = peekToken(0);
    ahead_[0] = ahead_[1];
    --aheadCount_;
    return t;
}

void ItemReader::skipBlanks() {
    for (;;) {
        if (aheadCount_ == 0)
            while (pos_ < end_ && (buffer_[pos_] == ' ' || buffer_[pos_] == '\t')) ++pos_;
        const int t = peekToken(0);
        if (t == ' ' || t == '\t') {
            getToken();
        } else if (t == 0x81 && peekToken(1) == 0x40) {
            getToken();
            getToken();
        } else {
            return;
        }
    }
}

bool ItemReader::atEnd() {
    // The file's own bytes decide, as the DOS BASIC's EOF does: a NUL or a
    // stray line feed before the end is still a character.
    if (aheadCount_ > 0) return ahead_[0] == kEnd;
    const int b = peekByte();
    return b < 0 || b == kCtrlZ;
}

int ItemReader::scanTo(Item& item, std::initializer_list<int> stops) {
    for (;;) {
        if (pos_ == end_ && !fill()) return -1;
        std::size_t stop = end_;
        for (int special : stops) stop = std::min(stop, next(special));
        item.add(buffer_.data() + pos_, stop - pos_);
        pos_ = stop;
        if (stop < end_) return static_cast<uint8_t>(buffer_[pos_]);
    }
}

// Up to the next comma or line end, the bytes the token rules drop left out.
void ItemReader::readBare(Item& item) {
    // Tokens already taken from the file come first.
    while (aheadCount_ > 0) {
        const int t = ahead_[0];
        if (t == kEnd) return;
        getToken();
        if (t == ',' || t == kLineEnd) return;
        item.add(t);
    }
    for (;;) {
        const int b = scanTo(item, {kComma, kCr, kLf, kNul, kEof});
        if (b < 0 || b == kCtrlZ) return;
        ++pos_;
        if (b == ',') return;
        if (b == 0x0D) {
            if (peekByte() == 0x0A) ++pos_;
            return;
        }
        if (b == 0x0A && peekByte() == 0x0D) ++pos_;
    }
}

// Between the quotes everything belongs to the item but NULs. Nothing lies
// among the tokens past the opening quote, so the file is read directly.
void ItemReader::readQuoted(Item& item) {
    for (;;) {
        const int b = scanTo(item, {kQuote, kNul, kEof});
        if (b < 0 || b == kCtrlZ) return;
        ++pos_;
        if (b == '"') return;
    }
}

std::optional<Bytes> ItemReader::readItem() {
    if (atEnd()) return std::nullopt;
    skipBlanks();
    if (peekToken(0) == '"') {
        getToken();
        Item item(keep_, false);
        readQuoted(item);
        skipBlanks();
        const int t = peekToken(0);
        if (t == ',' || t == kLineEnd) getToken();
        return item.take();
    }
    Item item(keep_, true);
    readBare(item);
    return item.take();
}

}  // namespace vexa
