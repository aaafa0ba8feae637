// The trace's line formats, one writer each, against the lines the trace
// table of the host's contract shows.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "machine/trace.h"

namespace vexa {
namespace {

struct LineCase {
    const char* what;
    // Makes one call on the trace it is given, so a case covers a single writer.
    std::function<void(Trace&)> write;
    std::string line;
};

TEST(Trace, EachKindOfLineInItsFormat) {
    // Text is written as UTF-8 and escaped by character, not by byte: 0x8D 0x5C becomes one
    // character although its second byte equals a backslash, while a lone backslash is doubled. A
    // character code is padded to four digits, so 0x00AB gives 00AB.
    const LineCase cases[] = {
        {"mouse, signed values",
         [](Trace& t) {
             // The registers before the call stand left of the arrow and the answer right of it,
             // in the order ax, bx, cx, dx.
             t.mouse({3, 0, 0, 0}, {3, -1, 320, 200});
         },
         "mouse 3 0 0 0 -> 3 -1 320 200"},
        {"mouse, the extremes",
         [](Trace& t) {
             // The ends of the signed 16-bit range must keep their signs.
             t.mouse({-32768, 32767, 0, 0}, {0, 0, 0, 0});
         },
         "mouse -32768 32767 0 0 -> 0 0 0 0"},
        {"key, Escape", [](Trace& t) { t.key("\x1b"); }, "key esc"},
        {"key, Shift-JIS", [](Trace& t) { t.key("\x82\xa0"); }, "key あ"},
        {"key, a control byte", [](Trace& t) { t.key("\x0d"); }, "key \\x0D"},
        {"beep", [](Trace& t) { t.beep(); }, "beep"},
        {"clear", [](Trace& t) { t.clear(2); }, "clear 2"},
        {"palette", [](Trace& t) { t.palette(15, 4095); }, "palette 15 4095"},
        {"print with a line end", [](Trace& t) { t.print(1, 1, true, "a\"b\\c"); }, "print 1 1 nl \"a\\\"b\\\\c\""},
        {"print without, a two-byte character ending in 0x5C", [](Trace& t) { t.print(12, 34, false, "\x8d\\"); },
         "print 12 34 - \"構\""},
        {"open", [](Trace& t) { t.open("A:\\ZORVIK\\VEXA.INI"); }, "open A:\\ZORVIK\\VEXA.INI"},
        {"char, colour bytes as numbers", [](Trace& t) { t.character(-8, 400, 0x2422, 15, 255); },
         "char -8 400 2422 15 255"},
        {"char, code in upper-case hexadecimal", [](Trace& t) { t.character(0, 0, 0x00ab, 0, 8); },
         "char 0 0 00AB 0 8"},
        {"command", [](Trace& t) { t.command("copy a b > nul", 1); }, "command copy a b > nul -> 1"},
        {"error", [](Trace& t) { t.error(53); }, "error 53"},
        {"exit", [](Trace& t) { t.exit(0); }, "exit 0"},
    };
    for (const LineCase& c : cases) {
        // A new stream for each case lets the comparison be exact, with one line end and nothing
        // before or after.
        std::ostringstream out;
        Trace trace(&out);
        c.write(trace);
        EXPECT_EQ(out.str(), c.line + "\n") << c.what;
    }
}

TEST(Trace, OffTakesEveryKindWithoutAStream) {
    // Without a stream tracing is off, yet callers need not ask first: the calls below must simply
    // do nothing, and the test passes if they return.
    Trace trace;
    EXPECT_FALSE(trace.on());
    trace.mouse({}, {});
    trace.key("a");
    trace.beep();
    trace.clear(0);
    trace.palette(0, 0);
    trace.print(1, 1, true, "x");
    trace.open("A:X");
    trace.character(0, 0, 0, 0, 0);
    trace.command("copy", 0);
    trace.error(5);
    trace.exit(0);
}

}  // namespace
}  // namespace vexa
