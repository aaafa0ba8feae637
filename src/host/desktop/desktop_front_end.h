// The desktop front end over SDL2: the window, its input and its bell.
// SDL's types stay behind this header.
#pragma once

#include <memory>
#include <string>

#include "machine/front_end.h"

namespace vexa {

struct DesktopOptions {
    int scale = 2;
    bool fullscreen = false;
    bool mute = false;
};

// The window, or nullptr with `error` saying why none could be opened.
std::unique_ptr<FrontEnd> openDesktopFrontEnd(const DesktopOptions& options, std::string& error);

}  // namespace vexa
