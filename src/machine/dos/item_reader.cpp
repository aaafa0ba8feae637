#include "machine/dos/item_reader.h"

#include <deque>

#include "machine/sjis.h"

namespace vexa {

int StringSource::peek() { return pos_ < bytes_.size() ? static_cast<uint8_t>(bytes_[pos_]) : -1; }
int StringSource::get() { return pos_ < bytes_.size() ? static_cast<uint8_t>(bytes_[pos_++]) : -1; }

int FileSource::peek() {
    const auto c = stream_.rdbuf()->sgetc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<uint8_t>(c);
}
int FileSource::get() {
    const auto c = stream_.rdbuf()->sbumpc();
    return c == std::char_traits<char>::eof() ? -1 : static_cast<uint8_t>(c);
}

namespace {

constexpr int kEnd = -1;      // physical end or Ctrl-Z: never consumed
constexpr int kLineEnd = -2;  // CR, or CR LF
constexpr int kCtrlZ = 0x1A;

}  // namespace

// The file's bytes as the reader sees them outside quotes: NULs and stray line
// feeds (with a carriage return right after one) dropped, line ends folded.
class ItemReader::Tokens {
public:
    explicit Tokens(ByteSource& source) : source_(source) {}

    int peek(std::size_t k = 0) {
        while (ahead_.size() <= k) ahead_.push_back(read());
        return ahead_[k];
    }
    int get() {
        const int t = peek();
        ahead_.pop_front();
        return t;
    }
    bool empty() const { return ahead_.empty(); }

private:
    int read() {
        for (;;) {
            const int b = source_.peek();
            if (b < 0 || b == kCtrlZ) return kEnd;
            source_.get();
            if (b == 0x00) continue;
            if (b == 0x0A) {
                if (source_.peek() == 0x0D) source_.get();
                continue;
            }
            if (b == 0x0D) {
                if (source_.peek() == 0x0A) source_.get();
                return kLineEnd;
            }
            return b;
        }
    }

    ByteSource& source_;
    std::deque<int> ahead_;
};

namespace {

using Tokens = ItemReader::Tokens;

bool blankAhead(Tokens& tokens) {
    const int t = tokens.peek();
    return t == ' ' || t == '\t' || (t == 0x81 && tokens.peek(1) == 0x40);
}

void skipBlanks(Tokens& tokens) {
    while (blankAhead(tokens)) {
        if (tokens.get() == 0x81) tokens.get();
    }
}

// Trailing ASCII and full-width spaces go; a tab stays. Walks by characters,
// so a 0x40 trail byte after another lead is not taken for half a space.
void trimTrailingBlanks(Bytes& item) {
    std::size_t keep = 0;
    for (std::size_t i = 0; i < item.size();) {
        const auto b = static_cast<uint8_t>(item[i]);
        const bool pair = isLeadByte(b) && i + 1 < item.size();
        const std::size_t len = pair ? 2 : 1;
        const bool blank = b == ' ' || (b == 0x81 && pair && static_cast<uint8_t>(item[i + 1]) == 0x40);
        i += len;
        if (!blank) keep = i;
    }
    item.resize(keep);
}

}  // namespace

ItemReader::ItemReader(std::unique_ptr<ByteSource> source)
    : source_(std::move(source)), tokens_(std::make_unique<Tokens>(*source_)) {}

ItemReader::~ItemReader() = default;
ItemReader::ItemReader(ItemReader&&) noexcept = default;
ItemReader& ItemReader::operator=(ItemReader&&) noexcept = default;

bool ItemReader::atEnd() {
    // The file's own bytes decide, as the DOS BASIC's EOF does: a NUL or a
    // stray line feed before the end is still a character.
    if (!tokens_->empty()) return tokens_->peek() == kEnd;
    const int b = source_->peek();
    return b < 0 || b == kCtrlZ;
}

std::optional<Bytes> ItemReader::readItem() {
    if (atEnd()) return std::nullopt;
    Tokens& tokens = *tokens_;
    Bytes item;
    skipBlanks(tokens);
    if (tokens.peek() == '"') {
        tokens.get();
        // Between the quotes everything belongs to the item but NULs. Nothing
        // lies in the token buffer past the quote, so the source is read directly.
        for (;;) {
            const int b = source_->peek();
            if (b < 0 || b == kCtrlZ) break;
            source_->get();
            if (b == '"') break;
            if (b != 0x00) item.push_back(static_cast<char>(b));
        }
        skipBlanks(tokens);
        const int t = tokens.peek();
        if (t == ',' || t == kLineEnd) tokens.get();
    } else {
        for (;;) {
            const int t = tokens.peek();
            if (t == kEnd) break;
            tokens.get();
            if (t == ',' || t == kLineEnd) break;
            item.push_back(static_cast<char>(t));
        }
        trimTrailingBlanks(item);
    }
    return item;
}

}  // namespace vexa
