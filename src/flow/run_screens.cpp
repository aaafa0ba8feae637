/*
 * Runs screens in turn, each one's return value choosing the next, until an exception leaves the
 * loop.
 */
#include "flow/program.h"

namespace vexa {

void runScreens(Program& program, Screen next) {
    for (;;) {
        switch (next) {
        case Screen::kMainMenu: next = mainMenu(program); break;
        case Screen::kWindowsSwitch:
        case Screen::kDosSwitch: next = environmentSwitch(program, next); break;
        case Screen::kViewer: next = viewerScreen(program); break;
        // Leaves next unchanged: if farewellScreen returned, it would run again.
        case Screen::kFarewell: farewellScreen(program);
        }
    }
}

}  // namespace vexa
