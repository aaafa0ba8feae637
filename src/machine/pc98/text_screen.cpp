#include "machine/pc98/text_screen.h"

#include <algorithm>

#include "sjis_text.h"

namespace vexa {

TextScreen::TextScreen() : cells_(static_cast<std::size_t>(kColumns) * kLines) {}

void TextScreen::clear() {
    ++changes_;
    std::fill(cells_.begin(), cells_.end(), Cell{});
    line_ = column_ = 0;
}

void TextScreen::locate(int line, int column) {
    line_ = std::clamp(line, 0, kLines - 1);
    column_ = std::clamp(column, 0, kColumns - 1);
}

void TextScreen::scroll() {
    ++changes_;
    std::move(cells_.begin() + kColumns, cells_.end(), cells_.begin());
    std::fill(cells_.end() - kColumns, cells_.end(), Cell{});
}

void TextScreen::newLine() {
    column_ = 0;
    if (line_ == kLines - 1) scroll();
    else ++line_;
}

void TextScreen::put(uint8_t byte, uint8_t other, Cell::Half half) {
    // The cursor rests on column 80 after the last cell of a line; only the
    // next character moves it on, so a full line followed by a line end
    // gives no empty line in between.
    if (column_ >= kColumns) newLine();
    ++changes_;
    Cell& cell = cells_[static_cast<std::size_t>(line_) * kColumns + column_];
    cell.byte = byte;
    cell.other = other;
    cell.colour = colour_;
    cell.half = half;
    ++column_;
}

void TextScreen::write(const Bytes& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (isTwoByteAt(text, i)) {
            const auto t = static_cast<uint8_t>(text[i + 1]);
            // A full-width character never straddles the right edge.
            if (column_ >= kColumns - 1) newLine();
            put(b, t, Cell::kLeft);
            put(t, b, Cell::kRight);
            ++i;
        } else {
            put(b, 0, Cell::kSingle);
        }
    }
}

Bytes TextScreen::lineBytes(int line) const {
    Bytes out;
    for (int c = 0; c < kColumns; ++c) {
        const uint8_t b = at(line, c).byte;
        out.push_back(static_cast<char>(b == 0 ? ' ' : b));
    }
    return out;
}

}  // namespace vexa
