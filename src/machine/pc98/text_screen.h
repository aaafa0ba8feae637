// The 80 x 25 text screen laid over the graphics plane.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace vexa {

class TextScreen {
public:
    static constexpr int kColumns = 80;
    static constexpr int kLines = 25;

    // One cell. An empty cell (byte 0) shows nothing; a two-byte character
    // fills two cells, its lead byte in the left one.
    struct Cell {
        uint8_t byte = 0;
        uint8_t other = 0;  // the other half's byte of a two-byte character
        uint8_t colour = 0;
        enum Half : uint8_t { kSingle, kLeft, kRight } half = kSingle;
    };

    TextScreen();

    void clear();
    // 0-based line and column.
    void locate(int line, int column);
    int line() const { return line_; }
    int column() const { return column_; }
    void setColour(int colour) { colour_ = static_cast<uint8_t>(colour); }
    // Writes at the cursor, wrapping at the right edge and scrolling at the bottom.
    void write(const Bytes& text);
    // Carriage return and line feed: column 0 of the next line, scrolling at the bottom.
    void newLine();
    // Carriage return alone.
    void carriageReturn() { column_ = 0; }
    // Line feed alone: the next line, same column.
    void lineFeed() {
        if (line_ == kLines - 1) scroll();
        else ++line_;
    }

    const Cell& at(int line, int column) const { return cells_[static_cast<std::size_t>(line) * kColumns + column]; }
    // The bytes of one line's 80 cells, an empty cell as a blank.
    Bytes lineBytes(int line) const;
    // Grows with every change of a cell, so that a viewer can tell without
    // comparing the whole screen whether it must draw it again.
    uint64_t changes() const { return changes_; }

private:
    void put(uint8_t byte, uint8_t other, Cell::Half half);
    void scroll();

    std::vector<Cell> cells_;
    int line_ = 0;
    int column_ = 0;
    uint8_t colour_ = 7;  // white, the machine's colour until a program sets one
    uint64_t changes_ = 0;
};

}  // namespace vexa
