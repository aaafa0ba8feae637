// The window linked into the program itself (Windows, where vexa.exe holds
// SDL2): its entry point called directly.
#include "host/desktop/desktop_front_end.h"
#include "host/desktop/desktop_module.h"

namespace vexa {

std::unique_ptr<FrontEnd> openDesktopFrontEnd(const DesktopOptions& options, std::string& error) {
    return std::unique_ptr<FrontEnd>(vexa_desktop_open_1(&options, &error));
}

}  // namespace vexa
