// The 640 x 400 graphics plane of colour indexes and its 16-entry palette.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace vexa {

class GraphicsPlane {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 400;

    GraphicsPlane();

    void clear();
    uint8_t at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * kWidth + x]; }
    // Off-plane points are ignored.
    void set(int x, int y, int colour) {
        ++changes_;
        if (inside(x, y)) pixels_[static_cast<std::size_t>(y) * kWidth + x] = static_cast<uint8_t>(colour & 0x0F);
    }
    // A 16-row pattern of `width` pixels (bit 15 leftmost) at x, y in two
    // colours, clipped to the plane.
    void pattern(int x, int y, const std::array<uint16_t, 16>& rows, int width, int fore, int back);
    bool inside(int x, int y) const { return x >= 0 && x < kWidth && y >= 0 && y < kHeight; }

    // mask bit 15 first; the pattern runs along the line as the PC-98 does.
    void line(int x1, int y1, int x2, int y2, int colour, uint16_t mask);
    void boxOutline(int x1, int y1, int x2, int y2, int colour);
    void boxFilled(int x1, int y1, int x2, int y2, int colour);
    // Scanline flood fill: iterative, so a full-plane fill needs no deep stack.
    void fill(int x, int y, int fillColour, int borderColour);

    const std::vector<uint8_t>& pixels() const { return pixels_; }

    // Handing the palette out for writing counts as a change.
    std::array<uint16_t, 16>& palette() {
        ++changes_;
        return palette_;
    }
    const std::array<uint16_t, 16>& palette() const { return palette_; }

    // Grows with every change of pixels or palette, so that a viewer can tell
    // without comparing the whole plane whether it must draw it again.
    uint64_t changes() const { return changes_; }

private:
    struct Span {
        int y, left, right;
    };
    // A span of row y - dy already taken by the fill; row y is to be looked at
    // over the same columns.
    struct Segment {
        int y, left, right, dy;
    };

    std::vector<uint8_t> pixels_;
    // The fill's working lists, kept so that their room is reused.
    std::vector<Segment> fillSegments_;
    std::vector<Span> fillSpans_;
    std::vector<uint8_t> boxGaps_;  // what lies between the rows of a wide box
    std::array<uint16_t, 16> palette_{};
    uint64_t changes_ = 0;
};

}  // namespace vexa
