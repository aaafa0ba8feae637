/*
 * Copies one of two prepared files over the live one and shows the progress on screen. The chosen
 * Variant gives the title and the settings key; findSetting turns that key and the "vexa" key into
 * file names, which are joined into a copy command. Status 0 prints the done text, while another
 * status waits in reportFailedCopy for a click or key. Both ways end at the farewell screen.
 */
#include "data/settings.h"
#include "flow/program.h"
#include "flow/screen_texts.h"
#include "kit/graphic_text.h"
#include "kit/window_frame.h"

namespace vexa {

namespace {

// The title is a pointer to member, so one entry serves whichever language's texts the program
// holds.
struct Variant {
    TitleText ScreenTexts::*title;
    const char* lowerKey;
    const char* upperKey;
};

const Variant kWindows{&ScreenTexts::switchWindowsTitle, "win", "WIN"};
const Variant kDos{&ScreenTexts::switchDosTitle, "dos", "DOS"};

void pause(Platform& platform, int lastPass) {
    // Zero counts as a pass, so a lastPass of 100 makes 101 passes.
    for (int w = 0; w <= lastPass; ++w) platform.countingPass();
}

// A failed copy must not pass for a finished one: say so, and wait until the
// user has seen it.
void reportFailedCopy(Program& program) {
    Platform& platform = program.platform;
    platform.textLocate(12, 34);
    platform.textColour(0);
    platform.textPrint(program.texts.switchCouldNotCopy.sjis(), true);
    for (;;) {
        program.mouse.readMouse(program.mouseState);
        const Bytes key = platform.pollKey();
        if (program.mouseState.left == -1 || !key.empty()) break;
    }
    platform.beep();
}

}  // namespace

Screen environmentSwitch(Program& program, Environment environment) {
    const Variant& variant = environment == Environment::kWindows ? kWindows : kDos;
    Platform& platform = program.platform;
    MouseServices& mouse = program.mouse;
    mouse.hideMouse();
    platform.beep();
    program.windowRect = {180, 480, 80, 220, 1};
    drawWindow(platform, mouse, program.windowRect);
    const Bytes liveFile = findSetting(program.settingsLines, "vexa", "VEXA");
    const ScreenTexts& t = program.texts;
    const TitleText& title = t.*variant.title;
    // The shared record is filled again for the next text, so each drawText must come before the
    // next filling.
    program.textItem = {title.x, 82, title.text.sjis(), 0, 8};
    drawText(platform, program.textItem);
    program.textItem = {190, 140, liveFile + t.switchCopying.sjis(), 0, 15};
    drawText(platform, program.textItem);

    // The count measures nothing: the copy starts only once it has shown 99.
    for (int p = 0; p <= 99; ++p) {
        // Going back to the same cell on each turn writes the new number over the last one.
        platform.textLocate(12, 34);
        platform.textColour(0);
        platform.textPrint("  ", false);
        platform.textPrintNumber(static_cast<float>(p), false);
        platform.textPrint(t.switchPercentDone.sjis(), true);
        pause(platform, 100);
    }
    platform.beep();
    const Bytes preparedFile = findSetting(program.settingsLines, variant.lowerKey, variant.upperKey);
    // The fixed parts take 12 bytes, which leaves 112 for both names before runCommand's limit of
    // 124 raises error 5. The redirection keeps the command's own output off the screen.
    const int status = platform.runCommand("copy " + preparedFile + " " + liveFile + " > nul");
    if (status == 0) {
        platform.textLocate(12, 37);
        platform.textColour(0);
        platform.textPrint(t.switchAllDone.sjis(), true);
    } else {
        reportFailedCopy(program);
    }
    pause(platform, 2000);
    return Screen::kFarewell;
}

}  // namespace vexa
