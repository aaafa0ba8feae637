// The window linked into the program itself (Windows, where vexa.exe holds
// SDL2): SDL's front end opened directly, over a window of its own.
#include "host/desktop/desktop_foreign_window.h"
#include "host/desktop/desktop_front_end.h"
#include "host/desktop/desktop_module.h"

namespace vexa {

std::unique_ptr<FrontEnd> openDesktopFrontEnd(const DesktopOptions& options, std::string& error) {
    if (!vexa_desktop_sdl_entries_1.start(&error)) return nullptr;
    return std::unique_ptr<FrontEnd>(vexa_desktop_sdl_entries_1.open(&options, 0, &error));
}

// No first picture through xcb comes before SDL here: no X window is ever
// handed over.
SDL_Window* adoptForeignWindow(uint32_t, std::string& error) {
    error = "no window is handed over on this system";
    return nullptr;
}

}  // namespace vexa
