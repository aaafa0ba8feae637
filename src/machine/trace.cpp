/*
 * Writes a run's events as lines of text, a word for the kind followed by its values. The write
 * methods build a line, mostly with Words, and pass it to line(), which does nothing once there is
 * no stream. The first failed write makes lost() report it and drop the stream, so later events
 * are skipped and the run goes on. Program text is converted to UTF-8 with control bytes escaped,
 * which keeps an event on one line.
 */
#include "machine/trace.h"

#include <charconv>
#include <cstdio>
#include <string_view>
#include <cerrno>
#include <cstring>

#include "machine/sjis.h"
#include "sjis_text.h"

namespace vexa {

namespace {

// A line built word by word, numbers in decimal.
class Words {
public:
    explicit Words(const char* kind) : text_(kind) {}
    // Narrow integers promote to int and land here, so a uint8_t colour prints as a number, not as
    // a character.
    Words& operator<<(int number) {
        // Room for the longest int, -2147483648, which takes 11 characters.
        char buf[12];
        const auto end = std::to_chars(buf, buf + sizeof buf, number).ptr;
        text_ += ' ';
        text_.append(buf, end);
        return *this;
    }
    Words& operator<<(std::string_view word) {
        text_ += ' ';
        text_ += word;
        return *this;
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

std::string hex4(uint16_t value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value));
    return buf;
}

}  // namespace

void Trace::line(const std::string& text) {
    if (!out_) return;
    // Cleared so that lost() does not blame this write for an older error.
    errno = 0;
    *out_ << text << '\n';
    // Without the flush, a failure could stay hidden in the buffer until a later line.
    out_->flush();
    if (!*out_) lost();
}

void Trace::lost() {
    // Saved first, because writing the message may itself change errno.
    const int why = errno;
    if (err_) {
        *err_ << "vexa: the trace " << name_ << " cannot be written in full";
        if (why != 0) *err_ << " (" << std::strerror(why) << ")";
        *err_ << "; the run goes on without it\n";
    }
    out_ = nullptr;
}

void Trace::writeMouse(const MouseRegisters& in, const MouseRegisters& out) {
    line((Words("mouse") << in.ax << in.bx << in.cx << in.dx << "->" << out.ax << out.bx << out.cx << out.dx).text());
}

void Trace::writeKey(const Bytes& key) {
    line((Words("key") << (key == "\x1b" ? std::string("esc") : cp932ToUtf8(key, true))).text());
}

void Trace::writeBeep() { line("beep"); }

void Trace::writeClear(int mode) { line((Words("clear") << mode).text()); }

void Trace::writePalette(int index, int code) { line((Words("palette") << index << code).text()); }

void Trace::writePrint(int lineNumber, int column, bool lineEnd, const Bytes& text) {
    line((Words("print") << lineNumber << column << (lineEnd ? "nl" : "-") << quoted(text)).text());
}

void Trace::writeOpen(const Bytes& path) { line((Words("open") << cp932ToUtf8(path, true)).text()); }

void Trace::writeCharacter(int16_t x, int16_t y, uint16_t code, uint8_t fore, uint8_t back) {
    line((Words("char") << x << y << hex4(code) << fore << back).text());
}

void Trace::writeCommand(const Bytes& commandLine, int status) {
    line((Words("command") << cp932ToUtf8(commandLine, true) << "->" << status).text());
}

void Trace::writeError(int number) { line((Words("error") << number).text()); }

void Trace::writeExit(int status) { line((Words("exit") << status).text()); }

std::string Trace::quoted(const Bytes& text) {
    std::string out = "\"";
    // Character by character: 0x5C may be the second byte of a two-byte
    // character, which is no backslash to escape.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        const std::size_t len = isTwoByteAt(text, i) ? 2 : 1;
        // Testing the first byte is enough, since a lead byte is never a quote or a backslash: 83
        // 5C is converted as a pair. A real backslash is doubled, which tells it from the one that
        // starts an escape such as \x0A.
        if (b == '"') out += "\\\"";
        else if (b == '\\') out += "\\\\";
        else out += cp932ToUtf8(text.substr(i, len), true);
        i += len;
    }
    return out + "\"";
}

}  // namespace vexa
