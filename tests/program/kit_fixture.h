// The screen kit's tests run over the real machine and compare its graphics
// plane with a picture of what should be there.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "kit/mouse.h"
#include "machine/pc98/char_generator.h"
#include "machine/pc98/graphics_plane.h"
#include "machine/machine.h"

namespace vexa {

// A 640 x 400 picture of colour indexes, painted with boxes clipped to it.
class Picture {
public:
    explicit Picture(int background)
        : pixels_(static_cast<std::size_t>(GraphicsPlane::kWidth) * GraphicsPlane::kHeight,
                  static_cast<uint8_t>(background)) {}

    int at(int x, int y) const { return pixels_[index(x, y)]; }
    void set(int x, int y, int colour) {
        if (x >= 0 && x < GraphicsPlane::kWidth && y >= 0 && y < GraphicsPlane::kHeight) {
            pixels_[index(x, y)] = static_cast<uint8_t>(colour);
        }
    }
    // Both corners belong to the box.
    void box(int x1, int y1, int x2, int y2, int colour) {
        for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) {
            for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) set(x, y, colour);
        }
    }
    void outline(int x1, int y1, int x2, int y2, int colour) {
        box(x1, y1, x2, y1, colour);
        box(x1, y2, x2, y2, colour);
        box(x1, y1, x1, y2, colour);
        box(x2, y1, x2, y2, colour);
    }
    // A character cell: the pattern's strokes in `fore`, the rest in `back`.
    void cell(int x, int y, const Glyph& glyph, int fore, int back) {
        for (int row = 0; row < 16; ++row) {
            for (int column = 0; column < glyph.width; ++column) {
                const bool stroke = (glyph.rows[static_cast<std::size_t>(row)] >> (15 - column)) & 1;
                set(x + column, y + row, stroke ? fore : back);
            }
        }
    }

private:
    static std::size_t index(int x, int y) { return static_cast<std::size_t>(y) * GraphicsPlane::kWidth + x; }
    std::vector<uint8_t> pixels_;
};

inline testing::AssertionResult planeMatches(const GraphicsPlane& plane, const Picture& expected) {
    std::ostringstream wrong;
    int count = 0;
    for (int y = 0; y < GraphicsPlane::kHeight; ++y) {
        for (int x = 0; x < GraphicsPlane::kWidth; ++x) {
            if (plane.at(x, y) == expected.at(x, y)) continue;
            if (++count <= 12) {
                wrong << "\n  (" << x << ", " << y << ") is " << int(plane.at(x, y)) << ", expected "
                      << expected.at(x, y);
            }
        }
    }
    if (count == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << count << " pixels differ:" << wrong.str();
}

#define EXPECT_PLANE_EQ(machine, picture) EXPECT_TRUE(::vexa::planeMatches((machine).plane(), (picture)))

// Front end of a machine that nobody drives: the kit never polls.
class StillFrontEnd : public FrontEnd {
public:
    void poll(InputPort&, const ScreenView&) override {}
    void pass(InputPort&, const ScreenView&) override {}
    void bell() override {}
};

// A machine with the Shinonome patterns, its trace kept, and the program's
// mouse services over it, reset as startup leaves them.
template <class M = Machine>
struct KitMachine {
    KitMachine() : machine(config(), DriveTable{}, openShinonomeGenerator(), frontEnd), mouse(machine) {
        mouse.resetMouse();
    }
    MachineConfig config() {
        MachineConfig config;
        config.trace = &trace;
        config.err = &err;
        return config;
    }
    std::ostringstream trace;
    std::ostringstream err;
    StillFrontEnd frontEnd;
    M machine;
    MouseServices mouse;
};

class KitMachineTest : public testing::Test {
protected:
    Machine& machine() { return kit_.machine; }
    CharGenerator& generator() { return kit_.machine.generator(); }
    // Covers the whole plane, so that a stray pixel shows against it.
    void paintBackground(int colour) { kit_.machine.gfxLine(0, 0, 639, 399, colour, 0xFFFF, 2); }

    KitMachine<> kit_;
    MouseServices& mouse = kit_.mouse;
};

}  // namespace vexa
