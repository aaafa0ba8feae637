/*
 * Each screen function throws InternalFault as soon as it is called, so none returns a next Screen
 * or touches its Program.
 */
#include "flow/program.h"
#include "platform/program_end.h"

namespace vexa {

Screen mainMenu(Program&) { throw InternalFault("the main menu is not built yet"); }
Screen environmentSwitch(Program&, Screen) { throw InternalFault("the environment switch is not built yet"); }
Screen viewerScreen(Program&) { throw InternalFault("the viewer is not built yet"); }
void farewellScreen(Program&) { throw InternalFault("the farewell screen is not built yet"); }

}  // namespace vexa
