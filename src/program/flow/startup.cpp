/*
 * Takes the program from its command tail to the first screen, and holds the two routines that end
 * it. The mouse and screen are set up first; then the data directory is built from the tail, and
 * the palette and the settings are read from it before the screens run. An empty tail leads to the
 * usage banner, which ends the program, so nothing after that call meets an empty tail.
 */
#include "flow/startup.h"

#include "data/palette.h"
#include "data/settings.h"
#include "flow/screen_texts.h"

namespace vexa {

Bytes buildDataDir(const Bytes& tail) {
    // Single bytes are looked at, a two-byte character counting as two; the
    // trailing backslash is recognised only when the tail also starts with one.
    const bool startsWithBackslash = !tail.empty() && tail.front() == '\\';
    if (startsWithBackslash && tail.back() == '\\') return tail;
    if (startsWithBackslash) return tail + "\\";
    // A:\ZORVIK has its backslash at index 2 and becomes A:\ZORVIK\, while ZORVIK has none there
    // and becomes \ZORVIK\.
    if (tail.size() >= 3 && tail[2] == '\\') return tail + "\\";
    return "\\" + tail + "\\";
}

void startup(Platform& platform) {
    Program program(platform);
    MouseServices& mouse = program.mouse;
    mouse.resetMouse();
    mouse.setMouseRange(0, 0, 399, 639);
    mouse.setMousePosition(200, 320);
    mouse.setMouseShape(0);
    mouse.hideMouse();
    platform.setScreenMode(88, 3, 0, 0);
    platform.clearScreen(0);
    platform.setTextSize(80, 25);
    platform.clearScreen(0);
    program.settingsLines.assign(101, Bytes{});
    // The viewer reads past its loaded entries: with 101 loaded its top stops at 91, and 91 + 18 =
    // 109 must still be a valid index.
    program.viewerLines.assign(1001, Bytes{});
    const Bytes tail = platform.commandTail();
    if (tail.empty()) showUsage(program);
    program.dataDir = buildDataDir(tail);
    loadPalette(platform, program.dataDir);
    platform.clearScreen(0);
    loadSettings(platform, program.dataDir, program.settingsLines);
    runScreens(program, Screen::kMainMenu);
}

void showUsage(Program& program) {
    Platform& platform = program.platform;
    platform.clearScreen(0);
    const ScreenTexts& t = program.texts;
    const Bytes stars(78, '*');
    const Bytes banner[] = {
        stars,
        t.bannerTitle.sjis(),
        " ",
        t.bannerProduct.sjis(),
        " ",
        "                                version 1.21",
        " ",
        "               Copyright (C) 2026 the vexa authors",
        stars,
        t.bannerDataDir.sjis(),
        t.bannerAsOption.sjis(),
        t.bannerExample.sjis(),
        t.bannerWrongPath.sjis(),
    };
    platform.setConsoleEcho(true);
    for (const Bytes& line : banner) platform.textPrint(line, true);
    platform.setConsoleEcho(false);
    program.mouse.hideMouse();
    platform.endProgram();
}

void finishSession(Program& program) {
    program.mouse.hideMouse();
    program.platform.clearScreen(0);
    program.platform.endProgram();
}

}  // namespace vexa
