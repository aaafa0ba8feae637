// A thread inherits the signal mask of the thread that starts it. The threads
// that the sound and video libraries (and the picture) start are started with
// the signals that end a run held, so that such a signal always reaches the
// program's own thread, where a copy under way cleans up before the run ends.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace vexa {

class NewThreadsWithoutRunSignals {
public:
    NewThreadsWithoutRunSignals() {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGINT);
        sigaddset(&held, SIGTERM);
        sigaddset(&held, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    ~NewThreadsWithoutRunSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    NewThreadsWithoutRunSignals(const NewThreadsWithoutRunSignals&) = delete;
    NewThreadsWithoutRunSignals& operator=(const NewThreadsWithoutRunSignals&) = delete;

private:
    sigset_t previous_;
};

}  // namespace vexa
