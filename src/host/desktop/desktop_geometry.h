// Where the machine's picture lies in the window, and which machine pixel a
// point of the window is over. Kept free of SDL so that it can be tested
// without a display.
#pragma once

#include <algorithm>
#include <cmath>

namespace vexa {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 400;

// The picture at a whole scale, placed at x, y of the drawable area. Only
// whole scales keep every machine pixel the same square block: any other
// scale blurs the picture or makes its pixels uneven.
struct Viewport {
    int x = 0;
    int y = 0;
    int scale = 1;

    int width() const { return kPictureWidth * scale; }
    int height() const { return kPictureHeight * scale; }
};

// The largest whole scale that fits the drawable area, centred, the rest left
// black. An area smaller than the picture still gets scale 1, cut at the edges.
inline Viewport fitPicture(int drawableWidth, int drawableHeight) {
    const int scale = std::max(1, std::min(drawableWidth / kPictureWidth, drawableHeight / kPictureHeight));
    return {(drawableWidth - kPictureWidth * scale) / 2, (drawableHeight - kPictureHeight * scale) / 2, scale};
}

// The largest scale up to `wanted` at which the window fits the desktop; at
// least 1.
inline int openingScale(int wanted, int desktopWidth, int desktopHeight) {
    int scale = std::max(1, wanted);
    while (scale > 1 && (kPictureWidth * scale > desktopWidth || kPictureHeight * scale > desktopHeight)) --scale;
    return scale;
}

struct MachinePoint {
    int x = 0;
    int y = 0;
    bool onPicture = false;
};

// A point of the drawable area (fractional on high-density displays, where
// one window coordinate covers several drawable pixels). A point beside the
// picture gives a pixel off the plane, which the mouse driver then holds
// inside its range, as a real pointer stops at the edge.
inline MachinePoint toMachine(const Viewport& viewport, double x, double y) {
    MachinePoint p;
    p.x = static_cast<int>(std::floor((x - viewport.x) / viewport.scale));
    p.y = static_cast<int>(std::floor((y - viewport.y) / viewport.scale));
    p.onPicture = p.x >= 0 && p.x < kPictureWidth && p.y >= 0 && p.y < kPictureHeight;
    return p;
}

}  // namespace vexa
