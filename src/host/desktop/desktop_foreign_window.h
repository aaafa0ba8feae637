// SDL's window over an X window that another connection made and mapped
// (the first picture's): apart, since Xlib's header defines names that
// nothing else should see.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace vexa {

// The SDL window over X window `xWindow`, taking its events as SDL's own
// windows do, resizable; the pointer's place now is queued as a move, since
// moves made before SDL looked reached only the window's maker. nullptr with
// `error` when SDL cannot take it.
SDL_Window* adoptForeignWindow(uint32_t xWindow, std::string& error);

}  // namespace vexa
