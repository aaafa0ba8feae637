/*
 * Offers no window: the call sets error and returns null.
 */
#include "platform/window/window_front_end.h"

namespace vexa {

std::unique_ptr<FrontEnd> openWindowFrontEnd(const WindowOptions&, std::string& error) {
    error = "the window front end is not built yet";
    return nullptr;
}

}  // namespace vexa
