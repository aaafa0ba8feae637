// One run of the program in the browser's build (the page and the node build
// for tests): over drives already opened, with a front end given.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "machine/dos/dos_failures.h"
#include "machine/dos/drive_table.h"
#include "machine/front_end.h"

namespace vexa {

// About 1.5 s for the switch's count, as in the window.
inline constexpr int kWindowPassMicroseconds = 150;

struct WebRun {
    std::string tail;  // UTF-8, as typed after the program's name
    Language language = Language::kJapanese;
    bool mouse = true;
    int passMicroseconds = 0;
    std::ostream* trace = nullptr;
    std::string traceName;
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
    // When not empty, the three dumps of the screen as it stood at the end.
    std::string dumpAtEnd;
    // Where each drive lies, for the host's lines.
    DriveOrigins origins;
};

// Runs the program to its end and gives its exit status as a native run
// does (1 when it ended by its own end after a failed copy); the trace's
// `exit` line is written. A tail longer than DOS keeps is refused (status 2).
int runOnDrives(DriveTable drives, const WebRun& run, FrontEnd& frontEnd);
int runOnDrive(std::unique_ptr<Drive> driveA, const WebRun& run, FrontEnd& frontEnd);

}  // namespace vexa
