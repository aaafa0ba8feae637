/*
 * Has SDL adopt an X window made on another connection, selects its input events on SDL's own
 * display connection, and queues the pointer's present place as a motion event.
 */
#include "host/desktop/desktop_foreign_window.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace vexa {

SDL_Window* adoptForeignWindow(uint32_t xWindow, std::string& error) {
    SDL_Window* window = SDL_CreateWindowFrom(reinterpret_cast<const void*>(static_cast<uintptr_t>(xWindow)));
    SDL_SysWMinfo info;
    // SDL checks this version, so it must be filled in before SDL_GetWindowWMInfo.
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        // Taken before the destroy, which could replace the message.
        error = SDL_GetError();
        if (window) SDL_DestroyWindow(window);
        return nullptr;
    }
    // The events SDL asks of a window it makes itself; one it did not make
    // gets none.
    Display* display = info.info.x11.display;
    // X keeps one event mask per client, so the maker's own selection stays as it was.
    XSelectInput(display, xWindow,
                 FocusChangeMask | EnterWindowMask | LeaveWindowMask | ExposureMask | ButtonPressMask |
                     ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask | PropertyChangeMask |
                     StructureNotifyMask | KeymapStateMask);
    SDL_SetWindowResizable(window, SDL_TRUE);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    // False when the pointer is on another X screen: no motion is queued then.
    if (XQueryPointer(display, xWindow, &root, &child, &rootX, &rootY, &x, &y, &buttons)) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = SDL_GetWindowID(window);
        motion.motion.x = x;
        motion.motion.y = y;
        SDL_PushEvent(&motion);
    }
    return window;
}

}  // namespace vexa
