#include "host/desktop/desktop_environment.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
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
// saver and the input methods) runs dbus-launch to find or start one for
// the display: a fork and an exec at every start, and where dbus-x11 is
// installed a daemon that outlives the run. Where libdbus's own places and
// the display hold none, an address that nothing can answer. A bus that
// dbus-launch started for the display stays found: an input method may be
// on it, and SDL reaches fcitx and ibus through D-Bus alone.
void noBusAutolaunch() {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && isSocket(std::string(runtime) + "/bus")) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null", 0);
}

}  // namespace

std::string displayBusSelection() {
    std::string id;
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        std::ifstream file(path);
        if (file >> id && !id.empty()) break;
    }
    const passwd* user = ::getpwuid(::getuid());
    if (id.empty() || !user || !user->pw_name) return {};
    return std::string("_DBUS_SESSION_BUS_SELECTION_") + user->pw_name + "_" + id;
}

void prepareDesktopEnvironment(bool noBusOnDisplay) {
    emptyComposeTable();
    if (noBusOnDisplay) noBusAutolaunch();
}

}  // namespace vexa
