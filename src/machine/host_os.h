// The little the portable machine asks of the operating system beyond its
// drives; each host's folder implements it (posix/host_os.cpp).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace vexa {

// Holds back the signals that end a run (SIGINT, SIGTERM, SIGHUP) while it
// lives, so that what changes together is seen whole; one that comes
// meanwhile takes effect when it goes.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    // One of them has come since.
    bool pending() const;

private:
    // The mask to go back to, in the host's own form.
    alignas(std::max_align_t) unsigned char previous_[128];
};

// The host's local time at `t`, as DOS dates a file.
std::tm localTime(std::time_t t);

// A word of a command line that the host's usual shell takes back as it is:
// quoted unless plainly safe there.
std::string shellWord(const std::string& word);
// The POSIX shell's form of it, which posix/ and web/ answer with.
std::string posixShellWord(const std::string& word);

}  // namespace vexa
