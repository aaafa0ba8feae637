// The browser's host: a page has no signals that end a run (closing it ends
// everything at once, and the image in memory goes with it), and its local
// time is the browser's.
#include "machine/host_os.h"

#include <time.h>

#include <cstring>

namespace vexa {

// Nothing to hold back: the mask that would be kept is left empty.
SignalsHeld::SignalsHeld() { std::memset(previous_, 0, sizeof previous_); }

SignalsHeld::~SignalsHeld() = default;

bool SignalsHeld::pending() const { return false; }

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string shellWord(const std::string& word) { return posixShellWord(word); }

}  // namespace vexa
