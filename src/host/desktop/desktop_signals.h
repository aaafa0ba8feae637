// A thread inherits the signal mask of the thread that starts it. The threads
// that the sound and video libraries (and the picture) start are started with
// the signals that end a run held, so that such a signal always reaches the
// program's own thread, where a copy under way cleans up before the run ends.
#pragma once

#include "machine/host_os.h"

namespace vexa {

using NewThreadsWithoutRunSignals = SignalsHeld;

}  // namespace vexa
