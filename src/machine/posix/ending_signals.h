// The signals that end a run: Ctrl+C, a kill, a closed terminal. The run
// holds them back while what changes together is written (host_os.cpp), and
// a copy under way removes its temporary file when one comes
// (file_replacement.cpp).
#pragma once

#include <signal.h>

#include <array>

namespace vexa {

inline constexpr std::array kEndingSignals{SIGINT, SIGTERM, SIGHUP};

}  // namespace vexa
