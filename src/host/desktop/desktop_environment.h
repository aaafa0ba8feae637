// What a window run sets in its own environment before SDL starts: the
// libraries SDL brings read it at their set-up, and none of it is the
// user's choice where the user has made none.
#pragma once

namespace vexa {

// Called before the module starts any thread: setenv beside another
// thread's getenv is not safe.
void prepareDesktopEnvironment();

}  // namespace vexa
