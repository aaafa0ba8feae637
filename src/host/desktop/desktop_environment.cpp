#include "host/desktop/desktop_environment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vexa {

namespace {

bool isSocket(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Xlib's input method reads a Compose table at its opening, inside
// SDL_Init: the locale's own is thousands of lines, parsed anew by every
// process, for dead keys and Compose sequences, whose accented letters
// have no Shift-JIS form. Where the user chose a table (XCOMPOSEFILE, or
// ~/.XCompose, which Xlib reads next), it stays; elsewhere the table is
// empty. Input methods (fcitx, ibus, through D-Bus or XIM) never read it.
void emptyComposeTable() {
    if (std::getenv("XCOMPOSEFILE")) return;
    const char* home = std::getenv("HOME");
    if (home && ::access((std::string(home) + "/.XCompose").c_str(), R_OK) == 0) return;
    ::setenv("XCOMPOSEFILE", "/dev/null", 0);
}

// Without a session bus, libdbus (which SDL asks for one, for the screen
// saver and the input methods) runs dbus-launch to start one for the
// display: a fork and an exec at every start, and where dbus-x11 is
// installed a daemon that outlives the run. A bus is looked for where
// libdbus looks first; where there is none, an address that nothing can
// answer.
void noBusAutolaunch() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && isSocket(std::string(runtime) + "/bus")) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 0);
}

}  // namespace

void prepareDesktopEnvironment() {
    emptyComposeTable();
    noBusAutolaunch();
}

}  // namespace vexa
