// One run of the program on a fresh machine, from options to exit status.
#pragma once

#include <ostream>

#include "host/options.h"

namespace vexa {

// Sets the machine up as the options say, runs the program to its end and
// gives the exit status. Nothing here exits the process.
int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace vexa
