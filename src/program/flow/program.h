// What the screens share for the whole run: the few records that callers fill
// before each call, the two line tables, the data directory and the mouse
// services with their flags.
#pragma once

#include <span>
#include <vector>

#include "flow/screen_texts.h"
#include "kit/graphic_text.h"
#include "kit/mouse.h"
#include "kit/window_frame.h"
#include "platform.h"
#include "sjis_text.h"

namespace vexa {

struct Program {
    explicit Program(Platform& p) : platform(p), mouse(p), texts(screenTexts(p.language())) {}

    Platform& platform;
    MouseServices mouse;
    const ScreenTexts& texts;  // in the language the machine is set up for
    Bytes dataDir;
    std::vector<Bytes> settingsLines;  // indexes 0 to 100 once startup made it
    std::vector<Bytes> viewerLines;    // indexes 0 to 1000
    WindowRect windowRect;
    TextItem textItem;
    MouseState mouseState;
};

// One line of a screen's texts, drawn in black on the surface behind it.
struct ScreenText {
    int16_t x;
    int16_t y;
    SjisText text;
    int16_t backColour;
};

// Draws a screen's texts in order through the shared TextItem.
void drawTexts(Program& program, std::span<const ScreenText> texts);

// The screens, each of which names the one that follows it. Handing over by
// value instead of by call keeps the stack flat however long the user stays.
enum class Screen { kMainMenu, kWindowsSwitch, kDosSwitch, kViewer, kFarewell };

// The startup file an environment switch installs.
enum class Environment { kWindows, kDos };

Screen mainMenu(Program& program);
Screen environmentSwitch(Program& program, Environment environment);
Screen viewerScreen(Program& program);
[[noreturn]] void farewellScreen(Program& program);

// Runs screen after screen from `first`; the program ends inside one of them.
[[noreturn]] void runScreens(Program& program, Screen first);

}  // namespace vexa
