#include "data/settings.h"
#include "flow/program.h"
#include "kit/graphic_text.h"
#include "kit/window_frame.h"

namespace vexa {

namespace {

struct Variant {
    const char* title;
    int16_t titleX;
    const char* lowerKey;
    const char* upperKey;
};

const Variant kWindows{" \x82v\x82h\x82m\x82" "c\x82n\x82v\x82r\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab ", 230, "win", "WIN"};
const Variant kDos{" \x82" "c\x82n\x82r\x94\xc4\x97p\x8bN\x93\xae\x8a\xc2\x8b\xab ", 245, "dos", "DOS"};

const char* const kCopying = " \x82\xf0\x83R\x83s\x81[\x82\xb5\x82\xc4\x82\xa2\x82\xdc\x82\xb7\x81" "B";
const char* const kPercentDone = "% \x8fI\x97\xb9";
const char* const kAllDone = " 100% \x8fI\x97\xb9";
const char* const kCouldNotCopy = "  \x83R\x83s\x81[\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";

void pause(Platform& platform, int lastPass) {
    for (int w = 0; w <= lastPass; ++w) platform.countingPass();
}

// A failed copy must not pass for a finished one: say so, and wait until the
// user has seen it.
void reportFailedCopy(Program& program) {
    Platform& platform = program.platform;
    platform.textLocate(12, 34);
    platform.textColour(0);
    platform.textPrint(kCouldNotCopy, true);
    for (;;) {
        program.mouse.readMouse(program.mouseState);
        const Bytes key = platform.pollKey();
        if (program.mouseState.left == -1 || !key.empty()) break;
    }
    platform.beep();
}

}  // namespace

Screen environmentSwitch(Program& program, Screen which) {
    const Variant& variant = which == Screen::kWindowsSwitch ? kWindows : kDos;
    Platform& platform = program.platform;
    MouseServices& mouse = program.mouse;
    mouse.hideMouse();
    platform.beep();
    program.windowRect = {180, 480, 80, 220, 1};
    drawWindow(platform, mouse, program.windowRect);
    const Bytes liveFile = findSetting(program.settingsLines, "vexa", "VEXA");
    program.textItem = {variant.titleX, 82, variant.title, 0, 8};
    drawText(platform, program.textItem);
    program.textItem = {190, 140, liveFile + kCopying, 0, 15};
    drawText(platform, program.textItem);

    // The count measures nothing: the copy starts only once it has shown 99.
    for (int p = 0; p <= 99; ++p) {
        platform.textLocate(12, 34);
        platform.textColour(0);
        platform.textPrint("  ", false);
        platform.textPrintNumber(static_cast<float>(p), false);
        platform.textPrint(kPercentDone, true);
        pause(platform, 100);
    }
    platform.beep();
    const Bytes preparedFile = findSetting(program.settingsLines, variant.lowerKey, variant.upperKey);
    const int status = platform.runCommand("copy " + preparedFile + " " + liveFile + " > nul");
    if (status == 0) {
        platform.textLocate(12, 37);
        platform.textColour(0);
        platform.textPrint(kAllDone, true);
    } else {
        reportFailedCopy(program);
    }
    pause(platform, 2000);
    return Screen::kFarewell;
}

}  // namespace vexa
