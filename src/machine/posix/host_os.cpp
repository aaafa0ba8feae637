/*
 * Blocks the ending signals in the calling thread for as long as a SignalsHeld lives and lets its
 * holder ask whether one is waiting; local time and shell quoting are thin wrappers beside it.
 */
#include "machine/host_os.h"

#include <pthread.h>
#include <signal.h>

#include <new>

#include "machine/posix/ending_signals.h"

namespace vexa {

namespace {

static_assert(sizeof(sigset_t) <= 128 && alignof(sigset_t) <= alignof(std::max_align_t));

sigset_t* previousOf(unsigned char* storage) { return reinterpret_cast<sigset_t*>(storage); }

}  // namespace

SignalsHeld::SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kEndingSignals) sigaddset(&set, s);
    ::pthread_sigmask(SIG_BLOCK, &set, new (previous_) sigset_t);
}

// Puts back the saved mask instead of unblocking, so a signal blocked before the constructor ran
// stays blocked, as with nested holds.
SignalsHeld::~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, previousOf(previous_), nullptr); }

bool SignalsHeld::pending() const {
    sigset_t set;
    if (::sigpending(&set) != 0) return false;
    for (int s : kEndingSignals)
        if (sigismember(&set, s) == 1) return true;
    return false;
}

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

std::string shellWord(const std::string& word) { return posixShellWord(word); }

}  // namespace vexa
