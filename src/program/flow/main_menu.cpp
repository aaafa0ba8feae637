/*
 * Draws the main menu in a plain window, then polls mouse and keyboard until one of two tables,
 * rectangles or keys, gives the screen to return. Window, texts and mouse reading go through the
 * records shared in Program.
 */
#include "kit/push_button.h"
#include "kit/window_frame.h"
#include "flow/program.h"
#include "flow/screen_texts.h"

namespace vexa {

namespace {

// Hit rectangles in the order they are tested: left, top, right, bottom.
struct Hit {
    int left, top, right, bottom;
    Screen next;
};

// Absolute positions, to be moved together with the window: drawWindow's close box spans x1 + 12
// to x1 + 24, so 162 to 174 for x1 = 150.
const Hit kHits[] = {
    {162, 54, 174, 66, Screen::kFarewell},         // the close box
    {180, 90, 430, 106, Screen::kFarewell},        // item 0
    {180, 120, 430, 136, Screen::kWindowsSwitch},  // item 1
    {180, 150, 430, 166, Screen::kDosSwitch},      // item 2
    {160, 190, 440, 210, Screen::kViewer},         // the button
};

struct Key {
    const char* text;
    Screen next;
};

const Key kKeys[] = {
    {"0", Screen::kFarewell}, {"1", Screen::kWindowsSwitch}, {"2", Screen::kDosSwitch},   {"3", Screen::kViewer},
    {"a", Screen::kViewer},   {"A", Screen::kViewer},        {"\x1b", Screen::kFarewell},
};

}  // namespace

Screen mainMenu(Program& program) {
    Platform& platform = program.platform;
    MouseServices& mouse = program.mouse;
    mouse.hideMouse();
    // Order is x1, x2, y1, y2, style. drawWindow sets style 1 back to 0, so it is filled in again
    // on each entry.
    program.windowRect = {150, 450, 50, 240, 1};
    drawWindow(platform, mouse, program.windowRect);
    const ScreenTexts& t = program.texts;
    const ScreenText texts[] = {
        {t.menuTitle.x, 52, t.menuTitle.text, 8},
        {180, 90, t.menuItem0, 15},
        {180, 120, t.menuItem1, 15},
        {180, 150, t.menuItem2, 15},
    };
    drawTexts(program, texts);
    drawButton(platform, mouse, 160, 440, 190, 210, t.menuButton.sjis());
    mouse.showMouse();
    mouse.setMouseRange(50, 150, 240, 450);

    for (;;) {
        mouse.readMouse(program.mouseState);
        const Bytes key = platform.pollKey();
        // The mouse goes first: a press inside a rectangle wins over a key polled in the same
        // pass.
        for (const Hit& hit : kHits) {
            if (pressedInside(program.mouseState, hit.left, hit.top, hit.right, hit.bottom)) {
                platform.beep();
                return hit.next;
            }
        }
        for (const Key& k : kKeys) {
            if (key == k.text) {
                platform.beep();
                return k.next;
            }
        }
    }
}

}  // namespace vexa
