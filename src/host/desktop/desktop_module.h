// The entry points of the desktop modules. The window and everything it
// loads live in modules of their own, opened only when a run asks for a
// window, so that a headless run maps none of it: vexa-desktop.so, which the
// binary opens, puts the first picture up through xcb alone, and
// vexa-desktop-sdl.so beside it, opened by the first behind that picture,
// holds the front end over SDL (the display's and the sound system's
// libraries with it).
#pragma once

#include <cstdint>
#include <string>

#include "host/desktop/desktop_front_end.h"

// Opens the window; nullptr with `error` saying why none could be. The names
// carry the version of their contract, so that a stale module is refused.
inline constexpr const char* kDesktopEntry = "vexa_desktop_open_1";
extern "C" vexa::FrontEnd* vexa_desktop_open_1(const vexa::DesktopOptions* options, std::string* error);

namespace vexa {

// What vexa-desktop-sdl.so offers the first module.
struct DesktopSdlEntries {
    // SDL's video up, on whichever thread calls it; false with `error`.
    bool (*start)(std::string* error);
    // The front end over the window with that X id (0: a window of its
    // own), once start() has succeeded.
    FrontEnd* (*open)(const DesktopOptions* options, uint32_t foreignWindow, std::string* error);
    // The user closed the window: the run ends at the next poll. Any thread.
    void (*close)();
};

}  // namespace vexa

inline constexpr const char* kDesktopSdlEntries = "vexa_desktop_sdl_entries_1";
extern "C" const vexa::DesktopSdlEntries vexa_desktop_sdl_entries_1;
