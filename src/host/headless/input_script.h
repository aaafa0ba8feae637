// The input script of a headless run.
#pragma once

#include <istream>
#include <string>
#include <vector>

#include "platform.h"

namespace vexa {

struct ScriptStep {
    enum Kind { kMove, kDown, kUp, kRightDown, kRightUp, kKey, kPoll, kShot, kPlane, kText, kQuit } kind = kQuit;
    int x = 0;
    int y = 0;
    int count = 1;     // polls, for kPoll
    Bytes key;         // for kKey
    std::string file;  // for the dumps
    int line = 0;      // where in the script it stood
};

// Parses a script; on a bad line sets `error` (naming the line) and gives {}.
std::vector<ScriptStep> parseInputScript(std::istream& in, std::string& error);

}  // namespace vexa
