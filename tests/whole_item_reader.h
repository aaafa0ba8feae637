// The item rules read the plain way, one byte at a time and every item kept
// whole: the yardstick that the machine's bounded, scanning reader must match
// byte for byte on what it keeps.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "machine/dos/dos_names.h"
#include "machine/sjis.h"
#include "sjis_text.h"

namespace vexa::test {

// Bytes pass through token, which drops and folds some of them, into the queue ahead_, from which
// readItem takes them. Quoted text bypasses the queue and moves pos_ directly.
class WholeItemReader {
public:
    explicit WholeItemReader(std::string bytes) : bytes_(std::move(bytes)) {}

    // With nothing queued this looks at the raw byte, so a lone LF left at the end still counts as
    // one more, empty item.
    bool atEnd() {
        if (!ahead_.empty()) return ahead_.front() == kEnd;
        const int b = peekByte();
        return b < 0 || b == 0x1A;
    }

    std::optional<std::string> readItem() {
        if (atEnd()) return std::nullopt;
        std::string item;
        skipBlanks();
        if (peek() == '"') {
            get();
            // Reading raw bytes is sound here because a quote at the front is the only token
            // queued. Commas and line ends are kept; 0x1A ends the text but is not consumed.
            for (;;) {
                const int b = peekByte();
                if (b < 0 || b == 0x1A) break;
                ++pos_;
                if (b == '"') break;
                if (b != 0x00) item.push_back(static_cast<char>(b));
            }
            skipBlanks();
            const int t = peek();
            // Anything else stays for the next item: "a"b gives a, then b.
            if (t == ',' || t == kLineEnd) get();
            return item;
        }
        for (;;) {
            const int t = peek();
            if (t == kEnd) break;
            get();
            if (t == ',' || t == kLineEnd) break;
            item.push_back(static_cast<char>(t));
        }
        std::size_t keep = 0;
        // Walks forward by characters because 81 40 is a blank only on a character boundary: in 83
        // 81 40 the pair is 83 81, and the 40 is kept. Trailing tabs stay.
        for (std::size_t i = 0; i < item.size();) {
            const auto b = static_cast<uint8_t>(item[i]);
            const bool pair = isLeadByte(b) && i + 1 < item.size();
            const bool blank = b == ' ' || (b == 0x81 && pair && static_cast<uint8_t>(item[i + 1]) == 0x40);
            i += pair ? 2 : 1;
            if (!blank) keep = i;
        }
        item.resize(keep);
        return item;
    }

private:
    // Negative, so neither can equal a byte value.
    static constexpr int kEnd = -1, kLineEnd = -2;

    int peekByte() const { return pos_ < bytes_.size() ? static_cast<uint8_t>(bytes_[pos_]) : -1; }
    int token() {
        for (;;) {
            const int b = peekByte();
            if (b < 0 || b == 0x1A) return kEnd;
            ++pos_;
            if (b == 0x00) continue;
            // LF vanishes along with a CR after it, while CR, with or without LF, ends the line:
            // 41 0A 42 reads as AB.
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
    int peek(std::size_t k = 0) {
        while (ahead_.size() <= k) ahead_.push_back(token());
        return ahead_[k];
    }
    int get() {
        const int t = peek();
        ahead_.pop_front();
        return t;
    }
    void skipBlanks() {
        for (;;) {
            // A lead byte 81 needs a second token; if that is not 40, both stay queued.
            const int t = peek();
            if (t == ' ' || t == '\t') get();
            else if (t == 0x81 && peek(1) == 0x40) get(), get();
            else return;
        }
    }

    std::string bytes_;
    std::size_t pos_ = 0;
    std::deque<int> ahead_;
};

}  // namespace vexa::test
