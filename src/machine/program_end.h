// How a run ends. The end of the program, by its own end, by a run-time error
// or by the host, unwinds to the caller of the run as one of these, so that a
// whole program can run inside a test and nothing calls exit() from deep inside.
#pragma once

#include <stdexcept>
#include <string>

namespace vexa {

// The program has ended with this exit status; its report, if any, is written.
struct ProgramEnd {
    int status = 0;
};

// The machine met something it does not emulate: a fault of ours, not the user's.
class InternalFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Exit status of a run stopped by an internal fault.
inline constexpr int kInternalFaultStatus = 70;

}  // namespace vexa
