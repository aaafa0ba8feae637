/*
 * Shows the closing window, then polls mouse and keyboard until a click on the close box or window
 * body, or a key, ends the session. It hands no next Screen back, so the screen loop stops here.
 */
#include "flow/program.h"
#include "flow/screen_texts.h"
#include "flow/startup.h"
#include "kit/graphic_text.h"
#include "kit/window_frame.h"

namespace vexa {

void farewellScreen(Program& program) {
    Platform& platform = program.platform;
    MouseServices& mouse = program.mouse;
    mouse.hideMouse();
    platform.beep();
    // Mode 2 leaves the graphics plane alone, so earlier drawing stays until the new window covers
    // it.
    platform.clearScreen(2);
    program.windowRect = {120, 420, 110, 250, 1};
    drawWindow(platform, mouse, program.windowRect);
    const ScreenTexts& t = program.texts;
    const ScreenText texts[] = {
        {t.farewellTitle.x, 112, t.farewellTitle.text, 8},
        {135, 150, t.farewellLine1, 15},
        {135, 170, t.farewellLine2, 15},
        {135, 190, t.farewellLine3, 15},
    };
    drawTexts(program, texts);
    mouse.showMouse();
    mouse.setMouseRange(110, 120, 250, 420);

    for (;;) {
        mouse.readMouse(program.mouseState);
        const Bytes key = platform.pollKey();
        if (pressedInside(program.mouseState, 132, 115, 143, 124) ||  // the close box
            pressedInside(program.mouseState, 120, 131, 420, 250) ||  // the window below its title bar
            !key.empty()) {
            platform.beep();
            // The loop has no break, in keeping with [[noreturn]]; the way out is through
            // finishSession.
            finishSession(program);
        }
    }
}

}  // namespace vexa
