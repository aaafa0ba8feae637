/*
 * Turns SDL events into pointer moves, button states and keys on the InputPort, and hands back as
 * a HostRequest what concerns the window or its caller. Text and keys take separate paths:
 * characters arrive as SDL_TEXTINPUT, while keys that type no text are looked up on SDL_KEYDOWN.
 * The one state kept between events is whether the host's pointer is hidden.
 */
#include "host/desktop/desktop_input.h"

#include "machine/front_end.h"
#include "host/key_mapping.h"
#include "host/desktop/desktop_picture.h"

namespace vexa {

namespace {

// The keys that type no text but a code of their own, as the PC-98 gives them.
const char* codeOfKey(SDL_Keycode key) {
    // CodeKey is a scoped enum, so these calls reach the overload that takes it and never recurse
    // into this one.
    switch (key) {
    case SDLK_ESCAPE: return codeOfKey(CodeKey::kEscape);
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return codeOfKey(CodeKey::kReturn);
    case SDLK_BACKSPACE: return codeOfKey(CodeKey::kBackspace);
    case SDLK_TAB: return codeOfKey(CodeKey::kTab);
    case SDLK_DELETE: return codeOfKey(CodeKey::kDelete);
    case SDLK_UP: return codeOfKey(CodeKey::kUp);
    case SDLK_DOWN: return codeOfKey(CodeKey::kDown);
    case SDLK_LEFT: return codeOfKey(CodeKey::kLeft);
    case SDLK_RIGHT: return codeOfKey(CodeKey::kRight);
    // Letters and digits end here; feed() then pushes nothing, since their text comes as its own
    // event.
    default: return nullptr;
    }
}

}  // namespace

void DesktopInput::movePointer(int windowX, int windowY, InputPort& input, const DesktopPicture& picture) {
    const MachinePoint p = picture.machinePoint(windowX, windowY);
    input.move(p.x, p.y);
    // Over the picture the machine's pointer stands in for the host's; over
    // the black bars beside it the host's comes back.
    if (p.onPicture != hostPointerHidden_) {
        SDL_ShowCursor(p.onPicture ? SDL_DISABLE : SDL_ENABLE);
        hostPointerHidden_ = p.onPicture;
    }
}

HostRequest DesktopInput::feed(const SDL_Event& event, InputPort& input, const DesktopPicture& picture) {
    switch (event.type) {
    case SDL_QUIT: return HostRequest::kQuit;
    case SDL_WINDOWEVENT:
        switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED: return HostRequest::kRefresh;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // A release that happens elsewhere never reaches us.
            input.setLeft(false);
            input.setRight(false);
            break;
        default: break;
        }
        break;
    case SDL_MOUSEMOTION: movePointer(event.motion.x, event.motion.y, input, picture); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // The pointer moves first, so a button changes state at the place of the click and not at
        // the last motion.
        movePointer(event.button.x, event.button.y, input, picture);
        const bool down = event.type == SDL_MOUSEBUTTONDOWN;
        if (event.button.button == SDL_BUTTON_LEFT && input.setLeft(down)) return HostRequest::kButton;
        if (event.button.button == SDL_BUTTON_RIGHT && input.setRight(down)) return HostRequest::kButton;
        break;
    }
    case SDL_TEXTINPUT:
        // One event may carry several characters, each pushed as a key of its own.
        for (const Bytes& key : keyTextsOf(event.text.text)) input.pushKey(key);
        break;
    case SDL_KEYDOWN: {
        const SDL_Keycode key = event.key.keysym.sym;
        const bool repeat = event.key.repeat != 0;
        const bool alt = event.key.keysym.mod & KMOD_ALT;
        // Tested before the code lookup, so Alt+Return switches the screen without also typing
        // Return. Repeats are swallowed, or a held key would flip the window back and forth.
        if (key == SDLK_F11 || ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && alt))
            return repeat ? HostRequest::kNone : HostRequest::kToggleFullscreen;
        if (key == SDLK_F12) return repeat ? HostRequest::kNone : HostRequest::kSaveShot;
        // Held keys repeat, as the machine's keyboard does.
        if (const char* code = codeOfKey(key)) input.pushKey(code);
        break;
    }
    default: break;
    }
    return HostRequest::kNone;
}

}  // namespace vexa
