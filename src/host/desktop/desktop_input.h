// The input half of the window: host events become the machine's pointer,
// buttons and keys, or requests to the window itself.
#pragma once

#include <SDL.h>

namespace vexa {

class InputPort;
class DesktopPicture;

// kButton: a button went down or up. The program reads the buttons' state, not
// their changes, so it must see this state once before the next event counts:
// a quick click would otherwise come and go between two of its polls.
enum class HostRequest { kNone, kButton, kQuit, kToggleFullscreen, kSaveShot, kRefresh };

class DesktopInput {
public:
    // Feeds one event to the machine; what the machine cannot take comes back
    // as a request.
    HostRequest feed(const SDL_Event& event, InputPort& input, const DesktopPicture& picture);

private:
    void movePointer(int windowX, int windowY, InputPort& input, const DesktopPicture& picture);

    bool hostPointerHidden_ = false;
};

}  // namespace vexa
