// One run of the program on a fresh machine, from options to exit status.
#pragma once

#include <ostream>

#include "host/options.h"

namespace vexa {

class Machine;

// Runs the program on `machine` to its end, however it ends (its own end, a
// run-time error, a memory shortage, an internal fault); gives the exit status.
int runToEnd(Machine& machine, std::ostream& err);

// Sets the machine up as the options say, runs the program to its end and
// gives the exit status. Nothing here exits the process.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace vexa
