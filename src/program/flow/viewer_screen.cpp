/*
 * Shows a file named in the settings as a page of text that scrolls inside a window frame, until
 * the close box or Escape leads back to the main menu. A visit loads the entries into the
 * program's shared line table, draws the frame and the first page, then polls mouse and keys in a
 * loop. Scrolling moves the top by one entry and redraws the whole page from there. Long entries
 * take extra rows, and their running count shifts the entries drawn after them.
 */
#include "data/settings.h"
#include "flow/program.h"
#include "flow/screen_texts.h"
#include "kit/graphic_text.h"
#include "kit/window_frame.h"

namespace vexa {

namespace {

constexpr int kLastEntry = 100;     // the viewer fills indexes 0 to 100
constexpr std::size_t kPiece = 76;  // bytes to a row
constexpr int kLastRow = 25;
// The 4 is the piece count of the loop in showEntry, so both change together; an entry now shows
// up to 4 * 76 = 304 bytes.
static_assert(4 * kPiece <= kItemBytesKept, "an entry shows more bytes than an item keeps");

// What one visit of the viewer keeps while it is open.
struct Viewer {
    Program& program;
    float viewerCount = 0;
    float viewerTop = 0;
    float extraRows = 0;

    void loadViewerFile();
    void showViewerPage();
    void showEntry(int k);
    void scrollViewerUp();
    void scrollViewerDown();
};

void Viewer::loadViewerFile() {
    Platform& platform = program.platform;
    const Bytes name = findSetting(program.settingsLines, "vexa", "VEXA");
    platform.fileOpenRead(name, 1);
    int i = 0;
    for (; i <= kLastEntry; ++i) {
        if (platform.fileAtEnd(1)) break;
        program.viewerLines[static_cast<std::size_t>(i)] = platform.fileReadItem(1);
    }
    platform.fileClose(1);
    // The loop leaves i at the number of items read: 0 for an empty file, 101 when it runs through
    // index 100.
    viewerCount = static_cast<float>(i);
}

void Viewer::showEntry(int k) {
    Platform& platform = program.platform;
    const Bytes& entry = program.viewerLines[static_cast<std::size_t>(viewerTop) + static_cast<std::size_t>(k)];
    // Up to four rows of 76 bytes, cut by bytes, not characters.
    for (std::size_t piece = 0; piece < 4; ++piece) {
        if (piece > 0) {
            // An entry of 76 bytes takes one row and one of 77 takes two. Piece 0 skips this test,
            // so an empty entry still gets its blank row.
            if (entry.size() <= piece * kPiece) break;
            extraRows += 1;
        }
        const int row = 4 + k + static_cast<int>(extraRows);
        // Long entries early on a page would push rows off the screen: those
        // rows are not written. The last row takes no line end, which would
        // scroll the whole page up.
        if (row > kLastRow) continue;
        platform.textColour(0);
        platform.textLocate(row, 2);
        platform.textPrint(entry.size() > piece * kPiece ? entry.substr(piece * kPiece, kPiece) : Bytes{},
                           row < kLastRow);
    }
}

void Viewer::showViewerPage() {
    extraRows = 0;
    for (int k = 0; k <= 15; ++k) showEntry(k);
    // Without extra rows, entries 0 to 18 fill rows 4 to 22. The last three give way once two
    // extra rows are used, tested again before each because entry 16 or 17 may add some.
    for (int k = 16; k <= 18; ++k) {
        if (extraRows >= 2) break;
        showEntry(k);
    }
}

void Viewer::scrollViewerUp() {
    // Stopping at 0 keeps the index in showEntry from going negative.
    if (viewerTop == 0) return;
    viewerTop -= 1;
    program.platform.clearScreen(2);
    showViewerPage();
}

void Viewer::scrollViewerDown() {
    // With 30 entries the top can go from 19 to 20 but no further, as 30 - 10 > 20 fails. Ten
    // entries or fewer do not scroll.
    if (!(viewerCount - 10 > viewerTop)) return;
    viewerTop += 1;
    program.platform.clearScreen(2);
    showViewerPage();
}

Screen leaveViewer(Program& program) {
    program.mouse.hideMouse();
    program.platform.clearScreen(0);
    return Screen::kMainMenu;
}

}  // namespace

Screen viewerScreen(Program& program) {
    Platform& platform = program.platform;
    MouseServices& mouse = program.mouse;
    Viewer viewer{program};
    mouse.hideMouse();
    platform.beep();
    viewer.loadViewerFile();
    // Style 0 brings the scroll bar. The hit rectangles in the loop are fixed numbers that match
    // this frame, such as 639 - 16 = 623 for the arrow cells, so they must move with it.
    program.windowRect = {0, 639, 0, 399, 0};
    drawWindow(platform, mouse, program.windowRect);
    const ScreenTexts& t = program.texts;
    program.textItem = {t.viewerTitle.x, 3, t.viewerTitle.text.sjis(), 0, 8};
    drawText(platform, program.textItem);
    program.textItem = {10, 22, t.viewerKeyHelp.sjis(), 0, 15};
    drawText(platform, program.textItem);
    viewer.viewerTop = 0;
    viewer.showViewerPage();
    mouse.showMouse();
    mouse.setMouseRange(0, 0, 399, 639);

    for (;;) {
        mouse.readMouse(program.mouseState);
        const Bytes key = platform.pollKey();
        const MouseState& state = program.mouseState;
        if (pressedInside(state, 12, 5, 24, 16)) {  // the close box
            platform.beep();
            return leaveViewer(program);
        }
        // The state says that the button is down, not newly pressed, so holding it scrolls one
        // entry on each pass.
        if (pressedInside(state, 623, 43, 639, 58)) {  // the up-arrow cell
            platform.beep();
            viewer.scrollViewerUp();
        }
        if (pressedInside(state, 623, 368, 639, 383)) {  // the down-arrow cell
            platform.beep();
            viewer.scrollViewerDown();
        }
        if (key == "\x1b") {
            platform.beep();
            return leaveViewer(program);
        }
        if (key == "8") {
            platform.beep();
            viewer.scrollViewerUp();
        }
        if (key == "2") {
            platform.beep();
            viewer.scrollViewerDown();
        }
    }
}

}  // namespace vexa
