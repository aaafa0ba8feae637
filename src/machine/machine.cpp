/*
 * Carries out what the running program asks for: drawing, text, keys, files, commands, mouse calls
 * and memory access, each passed to the part that holds that state and many of them traced. A
 * run-time error leaves through fail and a normal end through doEndProgram; both throw ProgramEnd
 * with the exit status, so whoever runs the program has to catch it. A wrong or unopened file
 * number is an InternalFault instead. The file methods share the one reader in file_, which must
 * be opened before reading and closed before the next open. The front end gets its turns in
 * mouseDriverCall and countingPass.
 */
#include "machine/machine.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <thread>
#include <vector>

#include "machine/dos/dos_failures.h"
#include "machine/dos/dos_names.h"
#include "machine/error_texts.h"
#include "machine/sjis.h"
#include "machine/program_end.h"

namespace vexa {

// Where in the program's code each operation sits, for the error report.
enum class Machine::Site : uint16_t {
    // Shared by the screen mode, text size, clearing and line operations, so the reported address
    // does not tell these apart.
    kScreen = 0x0214,
    kPalette = 0x02A6,
    kLocate = 0x0331,
    kOpen = 0x0458,
    kRead = 0x04B2,
    kCommand = 0x05C8,
    // The address of each error the program raises by number itself, whatever the number.
    kRaise = 0x0634,
    kMemory = 0x0010,
};

namespace {

// The result points into the constant table, so it stays valid; nullptr means the number has no
// report, which fail turns into an InternalFault.
const SjisText* errorReport(int number, Language language) {
    for (const ErrorReport& report : kErrorReports)
        if (report.number == number) return &report.in(language);
    return nullptr;
}

std::string hex4(unsigned value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", value & 0xFFFF);
    return buf;
}

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int pixel(float v) { return static_cast<int>(std::lround(v)); }

// A number as the DOS BASIC prints it: sign place, digits, one blank.
Bytes formatNumber(float number) {
    Bytes out = number < 0 ? "-" : " ";
    const double magnitude = std::fabs(static_cast<double>(number));
    char buf[32];
    // Whole numbers below ten million print all their digits: 3 gives " 3 " and -3 gives "-3 ".
    // From 1e7 on they take the other branch, where 10000000 becomes " 1E+07 ".
    if (magnitude == std::floor(magnitude) && magnitude < 1e7) {
        std::snprintf(buf, sizeof buf, "%.0f", magnitude);
    } else {
        std::snprintf(buf, sizeof buf, "%.7G", magnitude);
        // Drops the zero before the point, so 0.5 prints as " .5 ". The length is taken before the
        // move and therefore covers the closing NUL as well.
        if (buf[0] == '0' && buf[1] == '.') std::memmove(buf, buf + 1, std::strlen(buf));
    }
    return out + buf + " ";
}

}  // namespace

// The later initializers read config_, since the parameter has been moved from. The callbacks
// given to the interpreter and its policy capture this, so they hold only while the machine stays
// at this address.
Machine::Machine(MachineConfig config, DriveTable drives, std::unique_ptr<CharGenerator> generator, FrontEnd& frontEnd)
    : config_(std::move(config)),
      trace_(config_.trace, config_.err, config_.traceName),
      drives_(std::move(drives)),
      generator_(std::move(generator)),
      frontEnd_(frontEnd),
      mouse_(config_.mouseInstalled),
      interpreter_(
          drives_,
          [this](const Bytes& line) {
              text_.write(line);
              text_.newLine();
          },
          &config_.origins) {
    // The BIOS's own point-read handler: a bare IRET in ROM.
    memory_.write8(kBiosPointHandler.segment, kBiosPointHandler.offset, 0xCF);
    // As long as the vector still equals this address, gfxPoint skips running a handler.
    memory_.setVector(0xAF, kBiosPointHandler);
    passClock_ = std::chrono::steady_clock::now();
    CopyPolicy policy;
    policy.dryRun = config_.dryRun;
    policy.preview = [this](const std::string& text) {
        if (config_.out) *config_.out << text << std::flush;
    };
    policy.backup = config_.backup;
    policy.backupDir = config_.backupDir;
    policy.notice = [this](const std::string& line) {
        if (config_.err) *config_.err << "vexa: " << line << "\n" << std::flush;
    };
    interpreter_.setPolicy(std::move(policy));
}

Machine::~Machine() = default;

// Never returns normally, which is why callers have no return after it. The error is traced first,
// then reported on the text screen and on the error stream; an open from kOpen, for example, ends
// its address in 0458. The error number becomes the exit status.
void Machine::fail(int number, Site site) {
    trace_.error(number);
    const SjisText* report = errorReport(number, config_.language);
    if (!report) throw InternalFault("run-time error " + std::to_string(number) + " has no report");
    consoleWrite("\r\n" + report->sjis() + "\r\nmodule=VEXA0121 at address " + hex4(kCodeSegment) + ":" +
                     hex4(static_cast<uint16_t>(site)) + "\r\n",
                 config_.err);
    file_.reset();
    throw ProgramEnd{number};
}

// The text screen gets CR and LF as separate cursor movements, while the terminal, which may be
// null, gets UTF-8 with the CRs left out.
void Machine::consoleWrite(const Bytes& text, std::ostream* terminal) {
    Bytes run;
    auto flush = [&] {
        text_.write(run);
        run.clear();
    };
    // Bytes between line controls are written as one run, so a double-byte character is not split;
    // a Shift-JIS trail byte is never CR or LF.
    for (char c : text) {
        if (c == '\r') {
            flush();
            text_.carriageReturn();
        } else if (c == '\n') {
            flush();
            text_.lineFeed();
        } else {
            run.push_back(c);
        }
    }
    // Text after the last CR or LF is still waiting in the run.
    flush();
    if (terminal) {
        Bytes plain;
        for (char c : text)
            if (c != '\r') plain.push_back(c);
        *terminal << cp932ToUtf8(plain) << std::flush;
    }
}

// Reports error 7 but hands back the status instead of letting ProgramEnd out.
int Machine::memoryShortage() {
    try {
        fail(7, Site::kMemory);
    } catch (const ProgramEnd& end) {
        return end.status;
    } catch (const std::bad_alloc&) {
        // Not even the report fits: the status still says what happened.
    }
    return 7;
}

void Machine::traceExit(int status) { trace_.exit(status); }

// --- Display ---------------------------------------------------------------

void Machine::setScreenMode(int mode, int colourMode, int drawPage, int shownPage) {
    // The one screen this machine has: 640 x 400, 16 colours of 4096, one page.
    if (mode != 88 || colourMode != 3 || drawPage != 0 || shownPage != 0) fail(5, Site::kScreen);
}

void Machine::setTextSize(int columns, int lines) {
    if (columns != TextScreen::kColumns || lines != TextScreen::kLines) fail(5, Site::kScreen);
}

void Machine::clearScreen(int mode) {
    // Traced before the mode is checked, so a refused mode shows in the trace too.
    trace_.clear(mode);
    if (mode == 0) {
        text_.clear();
        plane_.clear();
    } else if (mode == 2) {
        text_.clear();
    } else {
        fail(5, Site::kScreen);
    }
}

// Only mode 0, the plain line, uses the mask; both box modes ignore it.
void Machine::gfxLine(float x1, float y1, float x2, float y2, int colour, uint16_t mask, int mode) {
    const int ax = pixel(x1), ay = pixel(y1), bx = pixel(x2), by = pixel(y2);
    switch (mode) {
    case 0: plane_.line(ax, ay, bx, by, colour, mask); break;
    case 1: plane_.boxOutline(ax, ay, bx, by, colour); break;
    case 2: plane_.boxFilled(ax, ay, bx, by, colour); break;
    default: fail(5, Site::kScreen);
    }
}

void Machine::gfxFill(float x, float y, int fillColour, int borderColour) {
    plane_.fill(pixel(x), pixel(y), fillColour, borderColour);
}

void Machine::gfxSetPalette(int index, int code) {
    trace_.palette(index, code);
    // Sixteen entries of 4096 colours each; the check also keeps the index inside the palette.
    if (index < 0 || index > 15 || code < 0 || code > 4095) fail(5, Site::kPalette);
    plane_.palette()[static_cast<std::size_t>(index)] = static_cast<uint16_t>(code);
}

int Machine::gfxPoint(float x, float y) {
    const int px = pixel(x), py = pixel(y);
    // A point off the plane answers -1 without running a hooked handler.
    if (!plane_.inside(px, py)) return -1;
    // The graphics layer asks the BIOS through interrupt 0xAF, with DS on its
    // work area; a program that hooked the vector sees that DS.
    const InterruptVector handler = memory_.vector(0xAF);
    // Segment and offset must both match: another pair naming the same address counts as a hook.
    // The hooked handler runs for its effects on memory, and the colour still comes from the
    // plane.
    if (handler.segment != kBiosPointHandler.segment || handler.offset != kBiosPointHandler.offset)
        runInterruptHandler(memory_, handler, kGraphicsWorkSegment, 0);
    return plane_.at(px, py);
}

void Machine::textLocate(int line, int column) {
    if (line < 1 || line > TextScreen::kLines || column < 1 || column > TextScreen::kColumns) fail(5, Site::kLocate);
    text_.locate(line - 1, column - 1);
}

void Machine::textColour(int colour) { text_.setColour(colour); }

void Machine::textPrint(const Bytes& text, bool lineEnd) {
    // Traced before writing, because the cursor still stands where the text will begin.
    trace_.print(text_.line() + 1, text_.column() + 1, lineEnd, text);
    text_.write(text);
    if (lineEnd) text_.newLine();
    if (consoleEcho_ && config_.out) {
        *config_.out << cp932ToUtf8(text) << (lineEnd ? "\n" : "");
        config_.out->flush();
    }
}

void Machine::textPrintNumber(float number, bool lineEnd) { textPrint(formatNumber(number), lineEnd); }

// --- Keyboard, bell, command line, end --------------------------------------

Bytes Machine::pollKey() {
    // An empty result means no key is waiting; this never blocks.
    if (keys_.empty()) return {};
    Bytes key = std::move(keys_.front());
    keys_.pop_front();
    trace_.key(key);
    return key;
}

void Machine::beep() {
    trace_.beep();
    frontEnd_.bell();
}

// The InputPort methods that touch the mouse are defined here because front_end.h only declares
// MouseDriver by name.
void InputPort::move(int x, int y) const { mouse_.moveTo(x, y); }

bool InputPort::setLeft(bool down) const {
    // Compared before the driver is updated, or the change could not be seen.
    const bool changed = mouse_.leftDown() != down;
    mouse_.setLeft(down);
    return changed;
}

bool InputPort::setRight(bool down) const {
    const bool changed = mouse_.rightDown() != down;
    mouse_.setRight(down);
    return changed;
}

Bytes Machine::commandTail() {
    const Bytes& typed = config_.typedTail;
    // Only leading blanks go: typed as "  a b ", the tail keeps its inner and last blank. A tail
    // of nothing but blanks counts as empty.
    std::size_t start = typed.find_first_not_of(' ');
    if (start == Bytes::npos) return {};
    return dosFoldCase(typed.substr(start));
}

void Machine::countingPass() {
    // With a pace of zero the count runs unslowed, but the front end still gets its pass below.
    if (config_.passMicroseconds > 0) {
        // Sleep in slices of a millisecond or more: a pass is far shorter
        // than the host's sleep granularity, but the total must add up.
        passClock_ += std::chrono::microseconds(config_.passMicroseconds);
        const auto now = std::chrono::steady_clock::now();
        if (passClock_ < now - std::chrono::milliseconds(50)) passClock_ = now;  // don't race to catch up
        // At 10 microseconds a pass, the clock gets 1 millisecond ahead only after at least 100
        // passes, and just then is there a wait.
        if (passClock_ - now >= std::chrono::milliseconds(1)) frontEnd_.waitUntil(passClock_);
    }
    frontEnd_.pass(input_, screen_);
}

void Machine::doEndProgram() {
    file_.reset();
    // Set before the throw, and not by fail, so an end the program asked for can be told from an
    // error.
    endedByProgram_ = true;
    throw ProgramEnd{0};
}

// A number missing from the report table ends in InternalFault, not ProgramEnd.
void Machine::doRaiseError(int number) { fail(number, Site::kRaise); }

// --- Files -----------------------------------------------------------------

void Machine::fileOpenRead(const Bytes& path, int fileNumber) {
    trace_.open(path);
    if (fileNumber != 1) throw InternalFault("only file number 1 is provided");
    if (file_) throw InternalFault("file number 1 is already open");
    std::unique_ptr<DriveFile> file = drives_.openRead(path);
    if (!file) {
        // The detailed reason goes to the error stream alone, and before fail, which does not
        // return; the text screen shows just error 53.
        if (config_.err)
            *config_.err << "vexa: cannot open " << cp932ToUtf8(path, true) << ": "
                         << whyNoFile(drives_, config_.origins, path) << "\n";
        fail(53, Site::kOpen);
    }
    // Items longer than kItemBytesKept come back cut to that length.
    file_.emplace(std::move(file), kItemBytesKept);
}

ItemReader& Machine::openFile(int fileNumber) {
    if (fileNumber != 1 || !file_) throw InternalFault("file number " + std::to_string(fileNumber) + " is not open");
    return *file_;
}

Bytes Machine::fileReadItem(int fileNumber) {
    auto item = openFile(fileNumber).readItem();
    // Only a file with nothing left raises error 62. An empty field is an item: "1,,2" reads as
    // "1", an empty item and "2".
    if (!item) fail(62, Site::kRead);
    return *item;
}

bool Machine::fileAtEnd(int fileNumber) { return openFile(fileNumber).atEnd(); }

void Machine::fileClose(int fileNumber) {
    // Called for its check alone: closing a file that is not open is an InternalFault.
    openFile(fileNumber);
    file_.reset();
}

// --- Command interpreter ----------------------------------------------------

int Machine::runCommand(const Bytes& commandLine) {
    // A line of 124 bytes still runs; 125 raises error 5 before the interpreter sees it.
    if (commandLine.size() > 124) fail(5, Site::kCommand);
    const int status = interpreter_.run(commandLine);
    trace_.command(commandLine, status);
    // A failed command does not stop the program, which gets the status back; copyFailed_
    // remembers it after later commands succeed.
    if (status != 0) {
        copyFailed_ = true;
        if (config_.err) *config_.err << "vexa: " << interpreter_.lastFailure() << "\n" << std::flush;
    }
    return status;
}

// --- Mouse driver ----------------------------------------------------------

MouseRegisters Machine::mouseDriverCall(MouseRegisters in) {
    // The driver gets the front end's poll as a callback to refresh the input. A poll may end the
    // run by throwing ProgramEnd, and the call is then not traced.
    const MouseRegisters out = mouse_.call(in, [this] { frontEnd_.poll(input_, screen_); });
    trace_.mouse(in, out);
    return out;
}

// --- Graphics BIOS, vectors, memory -----------------------------------------

void Machine::graphicsBiosPutChar(uint16_t workSegment) {
    // Coordinates are signed words, so 0xFFFF is -1 and a character may start left of or above the
    // plane.
    const auto x = static_cast<int16_t>(memory_.read16(workSegment, 0));
    const auto y = static_cast<int16_t>(memory_.read16(workSegment, 2));
    // The high byte is at offset 5 and the low one at 4: 0x88 and 0x41 there make code 0x8841.
    const uint16_t code = static_cast<uint16_t>(memory_.read8(workSegment, 5) << 8 | memory_.read8(workSegment, 4));
    const uint8_t fore = memory_.read8(workSegment, 8);
    const uint8_t back = memory_.read8(workSegment, 9);
    trace_.character(x, y, code, fore, back);
    const Glyph& glyph = generator_->cell(code);
    plane_.pattern(x, y, glyph.rows, glyph.width, fore, back);
}

InterruptVector Machine::getInterruptVector(int number) { return memory_.vector(number); }

void Machine::setInterruptVector(int number, InterruptVector vector) { memory_.setVector(number, vector); }

void Machine::memoryWrite(uint16_t segment, uint16_t offset, const std::vector<uint8_t>& bytes) {
    // The offset wraps within the segment: two bytes written at 0xFFFF land at 0xFFFF and 0x0000.
    for (std::size_t i = 0; i < bytes.size(); ++i) memory_.write8(segment, static_cast<uint16_t>(offset + i), bytes[i]);
}

std::vector<uint8_t> Machine::memoryRead(uint16_t segment, uint16_t offset, std::size_t count) {
    std::vector<uint8_t> out(count);
    // Wraps at the segment's end just as memoryWrite does, so a block written across it reads back
    // in the same order.
    for (std::size_t i = 0; i < count; ++i) out[i] = memory_.read8(segment, static_cast<uint16_t>(offset + i));
    return out;
}

}  // namespace vexa
