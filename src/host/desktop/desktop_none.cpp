// Built without the window: every run that wants one is told so.
#include "host/desktop/desktop_front_end.h"

namespace vexa {

std::unique_ptr<FrontEnd> openDesktopFrontEnd(const DesktopOptions&, std::string& error) {
    error = "this vexa was built without the window";
    return nullptr;
}

}  // namespace vexa
