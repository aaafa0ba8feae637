// One run of the program on a fresh machine, from options to exit status,
// over whichever port the host is.
#pragma once

#include <ostream>

namespace vexa {

class Machine;
class Port;
struct Options;

// Runs the program on `machine` to its end, however it ends (its own end, a
// run-time error, a memory shortage, an internal fault); gives the exit status.
int runToEnd(Machine& machine, std::ostream& err);

// Sets the machine up as the options say, on what `port` gives, runs the
// program to its end and gives the exit status. Nothing here exits the process.
int run(const Options& options, Port& port, std::ostream& out, std::ostream& err);

}  // namespace vexa
