// The host command line.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"

namespace vexa {

struct Options {
    std::vector<std::pair<char, std::string>> drives;  // letter, and a folder or IMAGE[@N] as given
    char currentDrive = 'A';
    bool currentDriveGiven = false;  // --current-drive was typed
    bool headless = false;
    std::string input;
    std::string trace;
    std::string dumpAtEnd;
    bool noMouse = false;
    Language language = Language::kJapanese;
    std::optional<int> passMicroseconds;
    int scale = 2;
    bool fullscreen = false;
    bool mute = false;
    // A one-line run: headless, as if the user took menu item 1 (Windows) or
    // 2 (DOS) and then a key at the farewell screen; 0 for none.
    int switchTo = 0;
    bool dryRun = false;  // no drive written; copies say what they would do
    std::string backup;   // host folder for the old bytes of replaced files
    std::vector<std::string> tail;
};

// Parses argv. Gives an exit status when there is nothing to run: 0 after
// --help or --version, 2 after one line on `err` saying what is wrong.
std::optional<int> parseOptions(int argc, const char* const* argv, Options& options, std::ostream& out,
                                std::ostream& err);

}  // namespace vexa
