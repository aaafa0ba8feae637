// The program's entry and its end sequence.
#pragma once

#include "flow/program.h"
#include "platform.h"

namespace vexa {

// The data directory built from a command tail.
Bytes buildDataDir(const Bytes& tail);

// Runs the program on the platform; never returns.
[[noreturn]] void startup(Platform& platform);

[[noreturn]] void showUsage(Program& program);
[[noreturn]] void finishSession(Program& program);

}  // namespace vexa
