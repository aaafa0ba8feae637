// The machine that stands in for the PC-98 and MS-DOS: it implements the
// platform interface over its devices and the drives it is handed, and a
// front end drives it through two narrow views.
#pragma once

#include <array>
#include <chrono>
#include <deque>
#include <iosfwd>
#include <memory>
#include <optional>

#include "machine/front_end.h"
#include "machine/pc98/char_generator.h"
#include "machine/dos/command_interpreter.h"
#include "machine/dos/drive_table.h"
#include "machine/pc98/graphics_plane.h"
#include "machine/dos/item_reader.h"
#include "machine/pc98/memory.h"
#include "machine/pc98/mouse_driver.h"
#include "machine/pc98/text_screen.h"
#include "machine/trace.h"
#include "platform.h"

namespace vexa {

struct MachineConfig {
    Bytes typedTail;  // what was typed after the program's name, Shift-JIS
    bool mouseInstalled = true;
    // The language of the program's texts.
    Language language = Language::kJapanese;
    int passMicroseconds = 0;  // the length of one counting pass
    std::ostream* trace = nullptr;
    std::string traceName;          // what to call the trace when it cannot be written
    std::ostream* out = nullptr;    // the host terminal's standard output
    std::ostream* err = nullptr;    // and its standard error
    DriveOrigins origins;           // where each drive lies on the host, for the host's lines
    bool dryRun = false;            // copies write nothing and say on `out` what they would do
    std::shared_ptr<Drive> backup;  // when given, a copy keeps the old bytes there first
    std::string backupDir;          // the backup's host folder, for the line that names it
};

class Machine : public Platform {
public:
    // Where things live in real-mode memory.
    static constexpr uint16_t kDataSegment = 0x1000;
    static constexpr uint16_t kGraphicsWorkSegment = 0x0060;
    static constexpr InterruptVector kBiosPointHandler{0xFD80, 0x0AF0};
    static constexpr uint16_t kCodeSegment = 0x0F3A;

    Machine(MachineConfig config, DriveTable drives, std::unique_ptr<CharGenerator> generator, FrontEnd& frontEnd);
    ~Machine() override;

    // Platform
    void setScreenMode(int mode, int colourMode, int drawPage, int shownPage) override;
    void setTextSize(int columns, int lines) override;
    void clearScreen(int mode) override;
    void gfxLine(float x1, float y1, float x2, float y2, int colour, uint16_t mask, int mode) override;
    void gfxFill(float x, float y, int fillColour, int borderColour) override;
    void gfxSetPalette(int index, int code) override;
    int gfxPoint(float x, float y) override;
    void textLocate(int line, int column) override;
    void textColour(int colour) override;
    void textPrint(const Bytes& text, bool lineEnd) override;
    void textPrintNumber(float number, bool lineEnd) override;
    void setConsoleEcho(bool on) override { consoleEcho_ = on; }
    Bytes pollKey() override;
    void beep() override;
    Bytes commandTail() override;
    Language language() override { return config_.language; }
    void countingPass() override;
    void fileOpenRead(const Bytes& path, int fileNumber) override;
    Bytes fileReadItem(int fileNumber) override;
    bool fileAtEnd(int fileNumber) override;
    void fileClose(int fileNumber) override;
    int runCommand(const Bytes& commandLine) override;
    MouseRegisters mouseDriverCall(MouseRegisters registers) override;
    void graphicsBiosPutChar(uint16_t workSegment) override;
    InterruptVector getInterruptVector(int number) override;
    void setInterruptVector(int number, InterruptVector vector) override;
    uint16_t dataSegment() override { return kDataSegment; }
    void memoryWrite(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) override;
    std::vector<uint8_t> memoryRead(uint16_t segment, uint16_t offset, std::size_t count) override;

    // The devices, for the host and tests; front ends see only the views below.
    const GraphicsPlane& plane() const { return plane_; }
    const TextScreen& text() const { return text_; }
    MouseDriver& mouse() { return mouse_; }
    CharGenerator& generator() { return *generator_; }
    void pushKey(const Bytes& key) { keys_.push_back(key); }
    // The two views the front end is handed.
    InputPort& input() { return input_; }
    const ScreenView& screen() const { return screen_; }
    // A memory shortage met anywhere while the program ran ends it as
    // run-time error 7, with its report; gives the exit status.
    int memoryShortage();
    // The end of the run, written into the trace; the caller returns `status`.
    void traceExit(int status);
    // A COPY that the program asked for has failed during the run.
    bool copyFailed() const { return copyFailed_; }
    // The program ended through its own end (not by the host, not by an error).
    bool endedByProgram() const { return endedByProgram_; }

protected:
    void doEndProgram() override;
    void doRaiseError(int number) override;

private:
    // The place in the program's code that an operation reports errors from.
    enum class Site : uint16_t;
    [[noreturn]] void fail(int number, Site site);
    // Direct console output: the text screen, and the host terminal when given.
    void consoleWrite(const Bytes& text, std::ostream* terminal);
    ItemReader& openFile(int fileNumber);

    MachineConfig config_;
    Trace trace_;
    DriveTable drives_;
    std::unique_ptr<CharGenerator> generator_;
    FrontEnd& frontEnd_;
    GraphicsPlane plane_;
    TextScreen text_;
    Memory memory_;
    MouseDriver mouse_;
    CommandInterpreter interpreter_;
    std::deque<Bytes> keys_;
    std::optional<ItemReader> file_;
    bool consoleEcho_ = false;
    bool copyFailed_ = false;
    bool endedByProgram_ = false;
    std::chrono::steady_clock::time_point passClock_;
    // Last: they refer to the members above.
    InputPort input_{mouse_, keys_};
    ScreenView screen_{plane_, text_, *generator_, mouse_};
};

}  // namespace vexa
