#include "flow/program.h"
#include "flow/startup.h"
#include "kit/graphic_text.h"
#include "kit/window_frame.h"

namespace vexa {

namespace {

const ScreenText kTexts[] = {
    {180, 112, " \x82\xdc\x82\xbd\x82\xa8\x89\xef\x82\xa2\x82\xb5\x82\xdc\x82\xb5\x82\xe5\x82\xa4 ", 8},
    {135, 150, " \x95\xcf\x8dX\x82\xaa\x82\xa0\x82\xc1\x82\xbd\x8f\xea\x8d\x87\x82\xcd\x81" "A\x95K\x82\xb8\x83\x8a\x83Z\x83" "b\x83g ", 15},
    {135, 170, " \x82\xf0\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B\x82\xbb\x82\xcc\x91\xbc\x82\xcc\x8f\xea\x8d\x87\x82\xcd\x81" "A ", 15},
    {135, 190, " \x91\xb1\x8ds\x82\xb3\x82\xea\x82\xc4\x82\xe0\x8d\\\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81" "B", 15},
};

}  // namespace

void farewellScreen(Program& program) {
    Platform& platform = program.platform;
    MouseServices& mouse = program.mouse;
    mouse.hideMouse();
    platform.beep();
    platform.clearScreen(2);
    program.windowRect = {120, 420, 110, 250, 1};
    drawWindow(platform, mouse, program.windowRect);
    drawTexts(program, kTexts);
    mouse.showMouse();
    mouse.setMouseRange(110, 120, 250, 420);

    for (;;) {
        mouse.readMouse(program.mouseState);
        const Bytes key = platform.pollKey();
        if (pressedInside(program.mouseState, 132, 115, 143, 124) ||  // the close box
            pressedInside(program.mouseState, 120, 131, 420, 250) ||  // the window below its title bar
            !key.empty()) {
            platform.beep();
            finishSession(program);
        }
    }
}

}  // namespace vexa
