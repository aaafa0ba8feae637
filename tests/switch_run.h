// One whole run through the Windows switch, and what it showed of the copy.
#pragma once

#include <algorithm>
#include <string>

#include "test_support.h"

namespace vexa::test {

inline const std::string kCopyDoneLine = "print 12 37 nl \" 100% 終了\"";
inline const std::string kCopyFailedLine = "print 12 34 nl \"  コピーできませんでした\"";

struct SwitchRun {
    RunResult run;
    int copyStatus = -1;              // the interpreter's, -1 when no copy was run
    std::vector<std::string> screen;  // the text screen when the switch had ended
    bool said(const std::string& traceLine) const {
        return std::find(run.trace.begin(), run.trace.end(), traceLine) != run.trace.end();
    }
};

// Drive A on `drive`, which holds ZORVIK\vexa.PAL and vexa.ini. Item 1 of the
// menu; a failed copy waits for a key, and the farewell screen takes another.
inline SwitchRun runWindowsSwitch(const fs::path& drive, const std::vector<std::string>& moreOptions = {}) {
    TempDir scratch;
    const fs::path dump = scratch / "switch.txt";
    SwitchRun s;
    s.run = runHeadless(drive, "key 1\npoll\ntext " + dump.string() + "\nkey x\npoll\nkey y\npoll\n", {"A:\\ZORVIK"},
                        moreOptions);
    for (const std::string& line : s.run.trace) {
        if (line.rfind("command ", 0) == 0) s.copyStatus = std::stoi(line.substr(line.rfind(' ') + 1));
    }
    s.screen = readLines(dump);
    return s;
}

}  // namespace vexa::test
