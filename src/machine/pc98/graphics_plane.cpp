#include "machine/pc98/graphics_plane.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vexa {

namespace {

constexpr uint64_t kLows = 0x0101010101010101ull;
constexpr uint64_t kHighs = kLows * 0x80;

// Eight pixels at a time, as one word in memory order.
uint64_t load8(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The first byte, in memory order, of a word whose bytes are 0x80 or 0.
int firstMarked(uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marks) / 8;
    else return std::countl_zero(marks) / 8;
}

// The eight pixels that each pattern byte stands for, as a word in memory
// order: 0xFF where a bit is set, bit 7 leftmost.
constexpr std::array<uint64_t, 256> patternMasks() {
    std::array<uint64_t, 256> masks{};
    for (int b = 0; b < 256; ++b) {
        for (int i = 0; i < 8; ++i) {
            if (!((b >> (7 - i)) & 1)) continue;
            const int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
            masks[static_cast<std::size_t>(b)] |= uint64_t{0xFF} << shift;
        }
    }
    return masks;
}
constexpr std::array<uint64_t, 256> kPatternMasks = patternMasks();

// Sets n pixels from p on. Out of line on purpose: inlined, the compiler sees
// that a row is short and writes it with a string instruction at about half
// the speed of the library's memset.
[[gnu::noinline]] void fillPixels(uint8_t* p, int colour, std::size_t n) { std::memset(p, colour, n); }

// A pixel the fill has taken carries this bit on top of its colour until the
// fill ends, so that a fill colour equal to the area's own cannot loop, and
// no visited array has to be made and cleared for each fill.
constexpr uint8_t kTaken = 0x80;

// One row as the fill sees it: open pixels are neither the border colour nor
// taken.
struct FillRow {
    const uint8_t* pixels;
    uint8_t border;

    bool open(int x) const { return pixels[x] != border && !(pixels[x] & kTaken); }

    // The first x from `from` to `to` whose pixel is open (want true) or is
    // not, else to + 1. Eight pixels a word where the row allows.
    int find(int from, int to, bool want) const {
        int x = from;
#ifdef __SSE2__
        // Sixteen pixels a step where the processor has the vector unit.
        const __m128i borders = _mm_set1_epi8(static_cast<char>(border));
        const __m128i zero = _mm_setzero_si128();
        for (; x + 16 <= to + 1; x += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + x));
            // A byte is shut where it is the border or taken (bit 7 set).
            const __m128i shut = _mm_or_si128(_mm_cmpeq_epi8(v, borders), _mm_cmplt_epi8(v, zero));
            const unsigned open = ~static_cast<unsigned>(_mm_movemask_epi8(shut)) & 0xFFFF;
            const unsigned marks = want ? open : ~open & 0xFFFF;
            if (marks) return x + std::countr_zero(marks);
        }
#endif
        const uint64_t borders8 = kLows * border;
        for (; x + 8 <= to + 1; x += 8) {
            const uint64_t w = load8(pixels + x);
            const uint64_t v = w ^ borders8;
            // Bit 7 of a byte set where the byte differs from the border...
            const uint64_t differs = (((v & ~kHighs) + ~kHighs) | v) & kHighs;
            // ...and is not taken.
            const uint64_t open = differs & ~w;
            const uint64_t marks = want ? open : ~open & kHighs;
            if (marks) return x + firstMarked(marks);
        }
        for (; x <= to; ++x)
            if (open(x) == want) return x;
        return to + 1;
    }
};

}  // namespace

GraphicsPlane::GraphicsPlane() : pixels_(static_cast<std::size_t>(kWidth) * kHeight, 0) {}

void GraphicsPlane::clear() {
    ++changes_;
    std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
}

void GraphicsPlane::pattern(int x, int y, const std::array<uint16_t, 16>& rows, int width, int fore, int back) {
    ++changes_;
    const auto f = static_cast<uint8_t>(fore & 0x0F), b = static_cast<uint8_t>(back & 0x0F);
    // No column clipped: eight pixels a word.
    const bool whole = x >= 0 && x + width <= kWidth && (width == 8 || width == 16);
    const uint64_t fores = kLows * f, backs = kLows * b;
    auto put8 = [fores, backs](uint8_t* at, unsigned byte) {
        const uint64_t mask = kPatternMasks[byte & 0xFF];
        const uint64_t word = (fores & mask) | (backs & ~mask);
        std::memcpy(at, &word, 8);
    };
    uint8_t* const pixels = pixels_.data();
    for (int r = std::max(0, -y); r < 16 && y + r < kHeight; ++r) {
        const unsigned bits = rows[static_cast<std::size_t>(r)];
        if (whole) {
            uint8_t* const row = pixels + static_cast<std::size_t>(y + r) * kWidth + x;
            put8(row, bits >> 8);
            if (width == 16) put8(row + 8, bits);
        } else {
            for (int c = 0; c < width; ++c) set(x + c, y + r, (bits & (0x8000u >> c)) ? f : b);
        }
    }
}

void GraphicsPlane::line(int x1, int y1, int x2, int y2, int colour, uint16_t mask) {
    // A solid line along a row or a column is the same set of pixels drawn
    // in any order: filled as a span, without stepping.
    ++changes_;
    if (mask == 0xFFFF && y1 == y2) {
        if (y1 < 0 || y1 >= kHeight) return;
        const int left = std::max(std::min(x1, x2), 0), right = std::min(std::max(x1, x2), kWidth - 1);
        if (left > right) return;
        fillPixels(pixels_.data() + static_cast<std::size_t>(y1) * kWidth + left, colour & 0x0F,
                   static_cast<std::size_t>(right - left + 1));
        return;
    }
    if (mask == 0xFFFF && x1 == x2) {
        if (x1 < 0 || x1 >= kWidth) return;
        const int top = std::max(std::min(y1, y2), 0), bottom = std::min(std::max(y1, y2), kHeight - 1);
        const auto c = static_cast<uint8_t>(colour & 0x0F);
        // A pointer of its own: through the vector, every byte written would
        // make the compiler fetch the vector's data pointer again.
        uint8_t* p = pixels_.data() + static_cast<std::size_t>(top) * kWidth + x1;
        for (int y = top; y <= bottom; ++y, p += kWidth) *p = c;
        return;
    }
    // Bresenham over the whole line, drawing only what falls on the plane, so
    // that the mask's pattern stays anchored at the first point.
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int bit = 15;
    for (;;) {
        if (mask & (1u << bit)) set(x1, y1, colour);
        bit = (bit + 15) % 16;
        if (x1 == x2 && y1 == y2) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void GraphicsPlane::boxOutline(int x1, int y1, int x2, int y2, int colour) {
    line(x1, y1, x2, y1, colour, 0xFFFF);
    line(x2, y1, x2, y2, colour, 0xFFFF);
    line(x2, y2, x1, y2, colour, 0xFFFF);
    line(x1, y2, x1, y1, colour, 0xFFFF);
}

void GraphicsPlane::boxFilled(int x1, int y1, int x2, int y2, int colour) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, kWidth - 1);
    y2 = std::min(y2, kHeight - 1);
    if (x1 > x2 || y1 > y2) return;
    ++changes_;
    const int c = colour & 0x0F;
    const auto width = static_cast<std::size_t>(x2 - x1 + 1), gap = kWidth - width;
    uint8_t* const first = pixels_.data() + static_cast<std::size_t>(y1) * kWidth + x1;
    const auto rows = static_cast<std::size_t>(y2 - y1 + 1);
    if (gap == 0) {
        fillPixels(first, c, rows * kWidth);  // whole rows lie end to end
        return;
    }
    if (gap <= 32) {
        // Rows that nearly fill the plane's width are written as one block, as
        // fast as a single memset, and the few pixels between them put back:
        // a memset per row costs up to half as much again.
        boxGaps_.resize((rows - 1) * gap);
        for (std::size_t r = 0; r + 1 < rows; ++r)
            std::memcpy(boxGaps_.data() + r * gap, first + r * kWidth + width, gap);
        fillPixels(first, c, (rows - 1) * kWidth + width);
        for (std::size_t r = 0; r + 1 < rows; ++r)
            std::memcpy(first + r * kWidth + width, boxGaps_.data() + r * gap, gap);
        return;
    }
    for (std::size_t r = 0; r < rows; ++r) fillPixels(first + r * kWidth, c, width);
}

void GraphicsPlane::fill(int x, int y, int fillColour, int borderColour) {
    if (!inside(x, y)) return;
    ++changes_;
    const auto border = static_cast<uint8_t>(borderColour & 0x0F);
    const auto paint = static_cast<uint8_t>(fillColour & 0x0F);
    uint8_t* const pixels = pixels_.data();
    auto row = [&](int ry) { return FillRow{pixels + static_cast<std::size_t>(ry) * kWidth, border}; };
    if (!row(y).open(x)) return;

    // Span filling after Heckbert's seed fill: each run of open pixels is
    // found once, and a row is only looked at over the columns of the run
    // next to it, plus where a run reaches past that.
    fillSegments_.clear();
    fillSpans_.clear();
    auto push = [&](int sy, int left, int right, int dy) {
        if (sy + dy >= 0 && sy + dy < kHeight) fillSegments_.push_back({sy, left, right, dy});
    };
    push(y, x, x, 1);
    push(y + 1, x, x, -1);
    while (!fillSegments_.empty()) {
        const Segment s = fillSegments_.back();
        fillSegments_.pop_back();
        const int ry = s.y + s.dy;
        const FillRow r = row(ry);
        // Takes the run from `left` to the first pixel that is not open.
        auto run = [&](int left) {
            const int end = r.find(left + 1, kWidth - 1, false);
            fillPixels(pixels + static_cast<std::size_t>(ry) * kWidth + left, paint | kTaken,
                       static_cast<std::size_t>(end - left));
            fillSpans_.push_back({ry, left, end - 1});
            push(ry, left, end - 1, s.dy);
            if (end - 1 > s.right) push(ry, s.right + 1, end - 1, -s.dy);  // reaches round a corner
            return end;
        };
        int px = s.left;
        if (r.open(px)) {
            int left = px;
            while (left > 0 && r.open(left - 1)) --left;
            if (left < s.left) push(ry, left, s.left - 1, -s.dy);
            px = run(left);
        }
        for (;;) {
            px = r.find(px + 1, s.right, true);
            if (px > s.right) break;
            px = run(px);
        }
    }
    for (const Span& s : fillSpans_)
        fillPixels(pixels + static_cast<std::size_t>(s.y) * kWidth + s.left, paint,
                   static_cast<std::size_t>(s.right - s.left + 1));
}

}  // namespace vexa
