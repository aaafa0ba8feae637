/*
 * Draws lists of texts and drives the screens: runScreens calls one, takes the Screen it returns
 * and calls that next.
 */
#include "flow/program.h"

#include "kit/graphic_text.h"

namespace vexa {

void drawTexts(Program& program, std::span<const ScreenText> texts) {
    for (const ScreenText& t : texts) {
        // Overwrites whatever the caller had left in program.textItem.
        program.textItem = {t.x, t.y, t.text.sjis(), 0, t.backColour};
        drawText(program.platform, program.textItem);
    }
}

void runScreens(Program& program, Screen next) {
    for (;;) {
        switch (next) {
        case Screen::kMainMenu: next = mainMenu(program); break;
        case Screen::kWindowsSwitch: next = environmentSwitch(program, Environment::kWindows); break;
        case Screen::kDosSwitch: next = environmentSwitch(program, Environment::kDos); break;
        case Screen::kViewer: next = viewerScreen(program); break;
        // Needs no break, because farewellScreen is [[noreturn]] and control cannot come back to
        // the loop.
        case Screen::kFarewell: farewellScreen(program);
        }
    }
}

}  // namespace vexa
