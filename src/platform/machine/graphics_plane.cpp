/*
 * Keeps a picture of kWidth by kHeight pixels, one byte each, row after row, with colours cut to
 * their low four bits. Outlines are built from line, and line from set, which drops points off the
 * plane; filled boxes clip first and then write whole rows. Drawing advances changes_, which can
 * rise many times for a single shape.
 */
#include "platform/machine/graphics_plane.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vexa {

GraphicsPlane::GraphicsPlane() : pixels_(static_cast<std::size_t>(kWidth) * kHeight, 0) {}

void GraphicsPlane::clear() {
    ++changes_;
    std::fill(pixels_.begin(), pixels_.end(), uint8_t{0});
}

void GraphicsPlane::set(int x, int y, int colour) {
    // Counts a point outside the plane too, so a higher changes_ does not prove that a pixel
    // differs.
    ++changes_;
    if (inside(x, y)) pixels_[static_cast<std::size_t>(y) * kWidth + x] = static_cast<uint8_t>(colour & 0x0F);
}

void GraphicsPlane::line(int x1, int y1, int x2, int y2, int colour, uint16_t mask) {
    // Bresenham over the whole line, drawing only what falls on the plane, so
    // that the mask's pattern stays anchored at the first point.
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    // dy is kept negative, so err balances both axes in one sum. From (0, 0) to (2, 1) it starts
    // at 1 and the points are (0, 0), (1, 1), (2, 1).
    int err = dx + dy;
    int bit = 15;
    for (;;) {
        if (mask & (1u << bit)) set(x1, y1, colour);
        // Adding 15 modulo 16 steps one bit down and wraps from 0 to 15: mask 0xF0F0 draws four
        // points, skips four and repeats.
        bit = (bit + 15) % 16;
        // Tested after drawing, so the end point belongs to the line and equal ends still make one
        // step of the mask.
        if (x1 == x2 && y1 == y2) break;
        const int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x1 += sx; }
        if (e2 <= dx) { err += dx; y1 += sy; }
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
    // Clamping crosses the corners of a box that lies wholly off the plane: kWidth + 5 to kWidth +
    // 9 becomes kWidth + 5 to kWidth - 1.
    if (x1 > x2 || y1 > y2) return;
    ++changes_;
    for (int y = y1; y <= y2; ++y) {
        auto row = pixels_.begin() + static_cast<std::ptrdiff_t>(y) * kWidth;
        std::fill(row + x1, row + x2 + 1, static_cast<uint8_t>(colour & 0x0F));
    }
}

void GraphicsPlane::fill(int x, int y, int fillColour, int borderColour) {
    if (!inside(x, y)) return;
    ++changes_;
    const uint8_t border = static_cast<uint8_t>(borderColour & 0x0F);
    const uint8_t paint = static_cast<uint8_t>(fillColour & 0x0F);
    // Visited marks keep a fill colour equal to the area's colour from looping.
    std::vector<uint8_t> done(pixels_.size(), 0);
    // Makes no range check, so callers must keep px and py on the plane.
    auto open = [&](int px, int py) {
        const std::size_t i = static_cast<std::size_t>(py) * kWidth + px;
        return pixels_[i] != border && !done[i];
    };
    std::vector<std::pair<int, int>> seeds{{x, y}};
    while (!seeds.empty()) {
        auto [sx, sy] = seeds.back();
        seeds.pop_back();
        // A seed may have been painted through another one since it was pushed, so it is tested
        // again.
        if (!open(sx, sy)) continue;
        int left = sx, right = sx;
        while (left > 0 && open(left - 1, sy)) --left;
        while (right < kWidth - 1 && open(right + 1, sy)) ++right;
        for (int px = left; px <= right; ++px) {
            const std::size_t i = static_cast<std::size_t>(sy) * kWidth + px;
            pixels_[i] = paint;
            done[i] = 1;
        }
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= kHeight) continue;
            bool inRun = false;
            for (int px = left; px <= right; ++px) {
                const bool o = open(px, ny);
                // One seed for each open run is enough, because popping it spreads left and right
                // over the whole run.
                if (o && !inRun) seeds.emplace_back(px, ny);
                inRun = o;
            }
        }
    }
}

}  // namespace vexa
