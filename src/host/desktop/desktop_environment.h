// What a window run sets in its own environment before SDL starts: the
// libraries SDL brings read it at their set-up, and none of it is the
// user's choice where the user has made none.
#pragma once

#include <string>

namespace vexa {

// The X selection that dbus-launch owns on a display for a session bus it
// started there for this user; empty when the machine's id cannot be read.
std::string displayBusSelection();

// Called before the module starts any thread: setenv beside another
// thread's getenv is not safe. `noBusOnDisplay`: the display is known to
// hold no session bus of dbus-launch's (the first picture's connection
// asked).
void prepareDesktopEnvironment(bool noBusOnDisplay);

}  // namespace vexa
