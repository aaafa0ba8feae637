// The services the system takes from the machine. flow/, data/ and kit/ see
// nothing else: whether a window, a test script or the real PC-98 sits behind
// this interface is invisible to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace vexa {

// Texts are Shift-JIS bytes.
using Bytes = std::string;

// What is kept of an item however long it is: more than the program ever
// looks at (the viewer shows at most four rows of 76 bytes), so that a huge
// item costs no more than a short one.
inline constexpr std::size_t kItemBytesKept = 512;

// The four registers of a mouse driver call, signed as the program sees them.
struct MouseRegisters {
    int16_t ax = 0;
    int16_t bx = 0;
    int16_t cx = 0;
    int16_t dx = 0;
};

// The language of the program's texts. The machine is set up for one, as a
// DOS machine is for its country, and the program asks once at its start.
enum class Language { kJapanese, kEnglish };

// A real-mode interrupt vector.
struct InterruptVector {
    uint16_t segment = 0;
    uint16_t offset = 0;
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- Display ---------------------------------------------------------

    // Selects the 640 x 400 graphics screen (mode code 88, colour mode 3).
    virtual void setScreenMode(int mode, int colourMode, int drawPage, int shownPage) = 0;
    // Sets the text screen to columns x lines (80 x 25 is the one size known).
    virtual void setTextSize(int columns, int lines) = 0;
    // 0: text screen and graphics plane cleared, cursor home; 2: text screen only.
    virtual void clearScreen(int mode) = 0;
    // Mode 0 line, 1 box outline, 2 filled box; corners in any order, clipped.
    virtual void gfxLine(float x1, float y1, float x2, float y2, int colour, uint16_t mask, int mode) = 0;
    // Paints the area holding the seed, bounded by the border colour or the edge.
    virtual void gfxFill(float x, float y, int fillColour, int borderColour) = 0;
    // Sets one palette entry to a 12-bit code; a code above 4095 is error 5.
    virtual void gfxSetPalette(int index, int code) = 0;
    // Reads a point; raises interrupt 0xAF with DS = graphics BIOS work segment.
    virtual int gfxPoint(float x, float y) = 0;
    // Places the text cursor (1-based); outside the screen is error 5.
    virtual void textLocate(int line, int column) = 0;
    // Colour of the text written from now on.
    virtual void textColour(int colour) = 0;
    // Writes a text at the cursor and moves it; lineEnd starts a new line after it.
    virtual void textPrint(const Bytes& text, bool lineEnd) = 0;
    // Writes a number as sign (blank or "-"), digits and one trailing blank.
    virtual void textPrintNumber(float number, bool lineEnd) = 0;
    // While on, what textPrint writes also reaches the host's standard output.
    virtual void setConsoleEcho(bool on) = 0;

    // --- Keyboard, bell, command line, end -------------------------------

    // The key text of one waiting key, or empty; never waits.
    virtual Bytes pollKey() = 0;
    // Sounds the console bell once.
    virtual void beep() = 0;
    // The text typed after the program's name, blanks and case as DOS gives it.
    virtual Bytes commandTail() = 0;
    // The language the machine is set up for; the same for the whole run.
    virtual Language language() = 0;
    // One pass of a counting loop: the only measure of time the program has.
    virtual void countingPass() = 0;
    // Ends the program with exit code 0.
    [[noreturn]] void endProgram() {
        doEndProgram();
        std::abort();
    }
    // Ends the program with run-time error `number` and its report.
    [[noreturn]] void raiseError(int number) {
        doRaiseError(number);
        std::abort();
    }

    // --- Files -------------------------------------------------------------

    // Opens a DOS path for reading; any failure is error 53.
    virtual void fileOpenRead(const Bytes& path, int fileNumber) = 0;
    // The next item of the file; nothing left to read is error 62. Of a longer
    // item only its first kItemBytesKept bytes come back.
    virtual Bytes fileReadItem(int fileNumber) = 0;
    // True at the physical end of the file or at a Ctrl-Z byte.
    virtual bool fileAtEnd(int fileNumber) = 0;
    // Closes the file.
    virtual void fileClose(int fileNumber) = 0;

    // --- Command interpreter ---------------------------------------------

    // Runs one command line (at most 124 bytes, else error 5); gives its status.
    virtual int runCommand(const Bytes& commandLine) = 0;

    // --- Mouse driver (interrupt 0x33) -------------------------------------

    // Calls the driver with four registers; gives back the four after the call.
    virtual MouseRegisters mouseDriverCall(MouseRegisters registers) = 0;

    // --- Graphics BIOS, interrupt vectors, memory --------------------------

    // Interrupt 0xAD: draws the character block at offset 0 of workSegment.
    virtual void graphicsBiosPutChar(uint16_t workSegment) = 0;
    // DOS function 0x35.
    virtual InterruptVector getInterruptVector(int number) = 0;
    // DOS function 0x25.
    virtual void setInterruptVector(int number, InterruptVector vector) = 0;
    // The segment of the program's own data.
    virtual uint16_t dataSegment() = 0;
    // Writes bytes to segment:offset of real-mode memory.
    virtual void memoryWrite(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) = 0;
    // Reads count bytes from segment:offset of real-mode memory.
    virtual std::vector<uint8_t> memoryRead(uint16_t segment, uint16_t offset, std::size_t count) = 0;

protected:
    // The two ends; an implementation must not return from either (it
    // unwinds instead), which the wrappers above make certain.
    virtual void doEndProgram() = 0;
    virtual void doRaiseError(int number) = 0;
};

}  // namespace vexa
