// The one entry point of the desktop module. The window and everything it
// loads (SDL, the display's and the sound system's libraries) live in a
// module of their own, opened only when a run asks for a window, so that a
// headless run maps none of it.
#pragma once

#include <string>

#include "host/desktop/desktop_front_end.h"

// Opens the window; nullptr with `error` saying why none could be. The name
// carries the version of this contract, so that a stale module is refused.
inline constexpr const char* kDesktopEntry = "vexa_desktop_open_1";
extern "C" vexa::FrontEnd* vexa_desktop_open_1(const vexa::DesktopOptions* options, std::string* error);
