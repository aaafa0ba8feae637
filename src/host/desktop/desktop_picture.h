// The picture half of the window: the SDL window, what it shows, and the
// mapping from window coordinates to machine pixels.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "host/desktop/desktop_geometry.h"

namespace vexa {

class Machine;

class WindowPicture {
public:
    WindowPicture() = default;
    ~WindowPicture();
    WindowPicture(const WindowPicture&) = delete;
    WindowPicture& operator=(const WindowPicture&) = delete;

    // Opens the window, black until the first show(). SDL's video must be up.
    bool open(int scale, bool fullscreen, std::string& error);

    // True when the machine's screen or pointer differs from what was last shown.
    bool stale(const Machine& machine) const;
    // Renders the machine's screen with its pointer and presents it.
    void show(Machine& machine);
    // Presents again what was last shown: after a resize or an expose the
    // window's contents are gone, but the texture still holds them.
    void refresh();

    void toggleFullscreen();
    // The machine pixel under a point given in window coordinates.
    MachinePoint machinePoint(int windowX, int windowY) const;
    uint32_t windowId() const;

private:
    // What was last put in the texture, to tell whether it needs doing again.
    struct Shown {
        uint64_t planeChanges = 0;
        uint64_t textChanges = 0;
        bool pointer = false;
        int pointerX = 0, pointerY = 0;
    };

    Viewport viewport() const;

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool shownOnce_ = false;
    Shown shown_;
};

}  // namespace vexa
