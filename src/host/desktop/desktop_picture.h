// The picture half of the window: the SDL window, what it shows, and the
// mapping from window coordinates to machine pixels. The picture goes out
// through the window's own surface (shared memory on X11), scaled here: a
// 640 x 400 picture needs no GPU stack, and only the rows that changed since
// the last present are drawn and sent.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop/desktop_geometry.h"

namespace vexa {

class ScreenView;

class DesktopPicture {
public:
    DesktopPicture() = default;
    ~DesktopPicture();
    DesktopPicture(const DesktopPicture&) = delete;
    DesktopPicture& operator=(const DesktopPicture&) = delete;

    // Opens the window, black until the first show(), or takes over the X
    // window `foreign` (not 0) that the first picture went into. SDL's video
    // must be up.
    bool open(int scale, bool fullscreen, uint32_t foreign, std::string& error);

    // True when the machine's screen or pointer differs from what was last shown.
    bool stale(const ScreenView& screen) const;
    // Renders the machine's screen with its pointer and presents the rows
    // that changed.
    void show(const ScreenView& screen);
    // The window's contents are gone (resized, exposed): the next show()
    // draws all of it, bars and all.
    void invalidate() { whole_ = true; }
    bool invalid() const { return whole_; }

    void toggleFullscreen();
    // The machine pixel under a point given in window coordinates.
    MachinePoint machinePoint(int windowX, int windowY) const;
    uint32_t windowId() const;
    // The display's refresh period in microseconds: presents come no closer.
    int refreshMicroseconds() const;

private:
    // What was last rendered, to tell whether it needs doing again.
    struct Shown {
        uint64_t planeChanges = 0;
        uint64_t textChanges = 0;
        bool pointer = false;
        int pointerX = 0, pointerY = 0;
    };

    // Draws rows [first, last) of frame_ onto the surface at the viewport.
    void blitRows(SDL_Surface* surface, const Viewport& v, int first, int last);

    SDL_Window* window_ = nullptr;
    bool shownOnce_ = false;
    bool whole_ = true;
    Shown shown_;
    // The picture as last presented, RGB triples: rows are compared against it.
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> rendered_;   // the picture now, kept for its room
    std::vector<Uint32> line_;        // one scaled row of pixel values
    std::vector<uint8_t> rowBuffer_;  // and in the surface's layout, when not four bytes a pixel
    std::thread prefault_;            // the first surface's pages, while the program starts
};

}  // namespace vexa
