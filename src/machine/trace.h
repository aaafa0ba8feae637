// The trace: one line per event, in the order they happen, in UTF-8. Each kind
// of line has its own writer; while the trace is off a writer costs one test
// and builds nothing (converting a text costs more than writing it).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "platform.h"

namespace vexa {

class Trace {
public:
    // A trace that cannot be written in full is said once on `err`, naming
    // `name`, and then stops; the run goes on.
    explicit Trace(std::ostream* out = nullptr, std::ostream* err = nullptr, std::string name = {})
        : out_(out), err_(err), name_(std::move(name)) {}
    bool on() const { return out_ != nullptr; }

    // `mouse AX BX CX DX -> AX BX CX DX`
    void mouse(const MouseRegisters& in, const MouseRegisters& out) {
        if (out_) writeMouse(in, out);
    }
    // `key TEXT`, Escape written `esc`
    void key(const Bytes& key) {
        if (out_) writeKey(key);
    }
    void beep() {
        if (out_) writeBeep();
    }
    // `clear N`
    void clear(int mode) {
        if (out_) writeClear(mode);
    }
    // `palette N CODE`
    void palette(int index, int code) {
        if (out_) writePalette(index, code);
    }
    // `print LINE COLUMN END "TEXT"`, with the cursor before the text (from 1)
    void print(int lineNumber, int column, bool lineEnd, const Bytes& text) {
        if (out_) writePrint(lineNumber, column, lineEnd, text);
    }
    // `open PATH`
    void open(const Bytes& path) {
        if (out_) writeOpen(path);
    }
    // `char X Y CODE FG BG`, the cell code in four upper-case hex digits
    void character(int16_t x, int16_t y, uint16_t code, uint8_t fore, uint8_t back) {
        if (out_) writeCharacter(x, y, code, fore, back);
    }
    // `command LINE -> STATUS`
    void command(const Bytes& commandLine, int status) {
        if (out_) writeCommand(commandLine, status);
    }
    // `error N`
    void error(int number) {
        if (out_) writeError(number);
    }
    // `exit N`
    void exit(int status) {
        if (out_) writeExit(status);
    }

    // A Shift-JIS text as the trace writes it inside quotes: converted,
    // undecodable and control bytes as \xNN, `"` and `\` escaped.
    static std::string quoted(const Bytes& text);

private:
    // The lines themselves, written only when the trace is on.
    void writeMouse(const MouseRegisters& in, const MouseRegisters& out);
    void writeKey(const Bytes& key);
    void writeBeep();
    void writeClear(int mode);
    void writePalette(int index, int code);
    void writePrint(int lineNumber, int column, bool lineEnd, const Bytes& text);
    void writeOpen(const Bytes& path);
    void writeCharacter(int16_t x, int16_t y, uint16_t code, uint8_t fore, uint8_t back);
    void writeCommand(const Bytes& commandLine, int status);
    void writeError(int number);
    void writeExit(int status);
    void line(const std::string& text);
    void lost();

    std::ostream* out_;
    std::ostream* err_;
    std::string name_;
};

}  // namespace vexa
