#include "flow/startup.h"

#include "data/palette.h"
#include "data/settings.h"

namespace vexa {

namespace {

const Bytes kStars(78, '*');

// The usage banner, as Shift-JIS bytes.
const Bytes kBanner[] = {
    kStars,
    "                     Velmaroth ZORVIK  \x94\xd4\x8aO\x95\xd2",
    " ",
    "            NEC PC-9801 / EPSON PC SERIES  \x8bN\x93\xae\x8a\xc2\x8b\xab\x83Z\x83" "b\x83g\x83" "A\x83" "b\x83v",
    " ",
    "                                version 1.21",
    " ",
    "               Copyright (C) 2026 the vexa authors",
    kStars,
    "\x96{\x91\xcc\x8bN\x93\xae\x82\xc9\x95K\x97v\x82\xc8\x81" "A  vexa.pal  \x82\xc6\x81" "A  vexa.ini  \x82\xaa\x8ai\x94[\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x83" "f\x83" "B\x83\x8c\x83N\x83g\x83\x8a\x82\xf0",
    "\x83I\x83v\x83V\x83\x87\x83\x93\x82\xc6\x82\xb5\x82\xc4\x93\xfc\x97\xcd\x82\xb5\x82\xdc\x82\xb7\x81" "B",
    "\x97\xe1 .. A:\\>VEXA A:\\ZORVIK",
    "\x82\xc8\x82\xa8\x81" "A\x8a\xd4\x88\xe1\x82\xc1\x82\xbd\x83p\x83X\x82\xf0\x90\xdd\x92\xe8\x82\xb7\x82\xe9\x82\xc6\x90\xb3\x8f\xed\x82\xc8\x93\xae\x8d\xec\x82\xf0\x82\xa2\x82\xbd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B\x8d\xc4\x93\xfc\x97\xcd\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81" "B",
};

}  // namespace

Bytes buildDataDir(const Bytes& tail) {
    // Single bytes are looked at, a two-byte character counting as two; the
    // trailing backslash is recognised only when the tail also starts with one.
    const bool startsWithBackslash = !tail.empty() && tail.front() == '\\';
    if (startsWithBackslash && tail.back() == '\\') return tail;
    if (startsWithBackslash) return tail + "\\";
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
    platform.setConsoleEcho(true);
    for (const Bytes& line : kBanner) platform.textPrint(line, true);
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
