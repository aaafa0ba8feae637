#include "host/desktop/desktop_front_end.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>

#include "host/desktop/desktop_signals.h"
#include "machine/program_end.h"
#include "host/host_path.h"
#include "host/screen_dump.h"
#include "host/desktop/desktop_bell.h"
#include "host/desktop/desktop_input.h"
#include "host/desktop/desktop_module.h"
#include "host/desktop/desktop_picture.h"

namespace vexa {

namespace {

using Clock = std::chrono::steady_clock;

// The program polls in a loop without pause; looking at the host's events on
// every poll would cost more than the program itself.
constexpr auto kPumpInterval = std::chrono::milliseconds(1);
// During a count nobody waits for an answer: the events are looked at less often.
constexpr auto kCountPumpInterval = std::chrono::milliseconds(4);
// Polls that found nothing for this long, with the picture unchanged, mean
// the user is not doing anything: from then on a poll sleeps in the event
// queue until something happens.
constexpr auto kQuietBeforeIdle = std::chrono::milliseconds(50);

// SDL's video, up for as long as the front end lives.
struct SdlVideo {
    bool up = false;
    ~SdlVideo() {
        if (up) SDL_Quit();
    }
};

// A name in the current directory that no earlier shot took.
std::filesystem::path shotPath() {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path path = fs::current_path(ec) / (std::string("vexa-") + stamp + ".png");
    for (int n = 2; fs::exists(path, ec); ++n)
        path = fs::current_path(ec) / (std::string("vexa-") + stamp + "-" + std::to_string(n) + ".png");
    return path;
}

// Whether SDL_VIDEODRIVER (a comma-separated list) names `driver`.
bool driverAskedFor(const char* driver) {
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (!asked) return false;
    const std::string list = asked;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (SDL_strcasecmp(list.substr(start, end - start).c_str(), driver) == 0) return true;
        start = end + 1;
    }
    return false;
}

class DesktopFrontEnd : public FrontEnd {
public:
    // SDL's video is up (startVideo).
    bool open(const DesktopOptions& options, uint32_t foreignWindow, std::string& error);

    void poll(InputPort& input, const ScreenView& screen) override;
    void pass(InputPort& input, const ScreenView& screen) override;
    void bell() override { bell_.ring(); }

private:
    // Handles the waiting events up to the first that changes a button; true
    // when there was any.
    bool drain(InputPort& input, const ScreenView& screen);
    // False when the program must see the machine as it is before the next event.
    bool handle(const SDL_Event& event, InputPort& input, const ScreenView& screen);
    // Whether the window shows something other than the screen.
    bool behind(const ScreenView& screen) const { return picture_.invalid() || picture_.stale(screen); }
    // Shows the screen when it changed, at once unless the last present was
    // less than a display refresh ago; true when it did.
    bool present(const ScreenView& screen, Clock::time_point now);
    // Sleeps in the event queue until an event comes, or until `deadline`
    // when there is one. True with `event` filled when one came.
    static bool wait(SDL_Event& event, std::optional<Clock::time_point> deadline);
    void saveShot(const ScreenView& screen);

    SdlVideo video_;  // first in, last out: everything below needs it
    DesktopPicture picture_;
    DesktopInput input_;
    DesktopBell bell_;
    Clock::duration refresh_ = std::chrono::microseconds(16667);
    Clock::time_point nextPresent_ = Clock::now();
    Clock::time_point nextPump_ = Clock::now();
    Clock::time_point lastNews_ = Clock::now();
    bool idle_ = false;
    bool firstPoll_ = true;
    bool tookOver_ = false;  // the window is the first picture's, taken over
};

// Unless the user chose, SDL may try every video driver it has but those that
// show nothing; and Wayland only where it can be reached at all, since its
// library complains on standard error where it cannot.
void chooseVideoDrivers() {
    if (std::getenv("SDL_VIDEODRIVER")) return;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool waylandReachable = std::getenv("XDG_RUNTIME_DIR") || (wayland && wayland[0] == '/');
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        const char* name = SDL_GetVideoDriver(i);
        if (!name || SDL_strcasecmp(name, "offscreen") == 0 || SDL_strcasecmp(name, "dummy") == 0) continue;
        if (SDL_strcasecmp(name, "wayland") == 0 && !waylandReachable) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
}

// Why no display could be had, as the environment tells it, before SDL's
// own words (a list of drivers that says nothing of DISPLAY).
std::string noDisplay(const std::string& sdl) {
    std::string set;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(variable); value && *value)
            set += (set.empty() ? "" : ", ") + std::string(variable) + "=" + value;
    return (set.empty() ? std::string("no display: DISPLAY and WAYLAND_DISPLAY are not set")
                        : "the display cannot be opened (" + set + ")") +
           "; SDL says: " + sdl;
}

bool startVideo(std::string& error) {
    // Signals keep their usual meaning: SDL would turn them into a close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    // The click that brings the window forward is a click for the program too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A window among others: the desktop's compositor stays on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    chooseVideoDrivers();
    const NewThreadsWithoutRunSignals quiet;
    if (SDL_Init(SDL_INIT_VIDEO) == 0) return true;
    error = noDisplay(SDL_GetError());
    return false;
}

bool DesktopFrontEnd::open(const DesktopOptions& options, uint32_t foreignWindow, std::string& error) {
    video_.up = true;
    tookOver_ = foreignWindow != 0;
    // A driver that shows nothing is a window nobody can see or close:
    // only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    for (const char* invisible : {"offscreen", "dummy"}) {
        if (driver && SDL_strcasecmp(driver, invisible) == 0 && !driverAskedFor(invisible)) {
            error = noDisplay(std::string("only its invisible ") + invisible + " video driver is there");
            return false;
        }
    }
    // Where the system has a framebuffer of its own for windows (shared
    // memory on X11), the window's surface is that: SDL would otherwise put
    // it in an OpenGL texture, which without a GPU is a software rasteriser
    // far heavier than the picture. Elsewhere SDL's choice stands.
    if (driver && (SDL_strcasecmp(driver, "x11") == 0 || SDL_strcasecmp(driver, "windows") == 0))
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!picture_.open(options.scale, options.fullscreen, foreignWindow, error)) return false;
    refresh_ = std::chrono::microseconds(picture_.refreshMicroseconds());
    bell_.start(options.mute);
    SDL_StartTextInput();
    return true;
}

bool DesktopFrontEnd::handle(const SDL_Event& event, InputPort& input, const ScreenView& screen) {
    switch (input_.feed(event, input, picture_)) {
    case HostRequest::kNone: break;
    case HostRequest::kButton: return false;
    case HostRequest::kQuit: throw ProgramEnd{0};
    case HostRequest::kToggleFullscreen: picture_.toggleFullscreen(); break;
    case HostRequest::kSaveShot: saveShot(screen); break;
    case HostRequest::kRefresh: picture_.invalidate(); break;
    }
    return true;
}

bool DesktopFrontEnd::drain(InputPort& input, const ScreenView& screen) {
    SDL_Event event;
    bool any = false;
    while (SDL_PollEvent(&event)) {
        any = true;
        if (!handle(event, input, screen)) break;
    }
    return any;
}

bool DesktopFrontEnd::present(const ScreenView& screen, Clock::time_point now) {
    if (now < nextPresent_ || !behind(screen)) return false;
    picture_.show(screen);
    nextPresent_ = now + refresh_;
    return true;
}

bool DesktopFrontEnd::wait(SDL_Event& event, std::optional<Clock::time_point> deadline) {
    if (!deadline) return SDL_WaitEvent(&event) == 1;
    // Rounded up: waking early would only mean sleeping again.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) return SDL_PollEvent(&event) == 1;
    return SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(left, 1 << 30))) == 1;
}

void DesktopFrontEnd::poll(InputPort& input, const ScreenView& screen) {
    // What came before the first present is in it: the pointer's place when
    // the window was taken over would otherwise wait a refresh.
    if (firstPoll_) {
        firstPoll_ = false;
        if (tookOver_) drain(input, screen);
    }
    Clock::time_point now = Clock::now();
    if (present(screen, now)) lastNews_ = now;
    // Keys that came in one burst (or during a count) are read one a loop:
    // no sleeping while any is left.
    if (input.keysWaiting()) {
        lastNews_ = now;
        idle_ = false;
    }
    if (!idle_) {
        if (now < nextPump_) return;
        nextPump_ = now + kPumpInterval;
        if (drain(input, screen)) lastNews_ = now;
        else if (now - lastNews_ >= kQuietBeforeIdle && !behind(screen)) idle_ = true;
        bell_.settle();
        return;
    }
    // The program only polls and nothing changes: sleep until an event comes.
    // Only a picture still to be shown and the bell's closing have a time.
    std::optional<Clock::time_point> deadline = bell_.settleDue();
    if (behind(screen)) deadline = std::min(deadline.value_or(nextPresent_), nextPresent_);
    SDL_Event event;
    const bool got = wait(event, deadline);
    bell_.settle();
    if (!got) return;
    idle_ = false;
    now = Clock::now();
    lastNews_ = now;
    nextPump_ = now + kPumpInterval;
    if (handle(event, input, screen)) drain(input, screen);
}

void DesktopFrontEnd::pass(InputPort& input, const ScreenView& screen) {
    // The count does not poll: this is where the window stays alive during it.
    const Clock::time_point now = Clock::now();
    present(screen, now);
    if (now < nextPump_) return;
    nextPump_ = now + kCountPumpInterval;
    if (drain(input, screen)) lastNews_ = now;
    bell_.settle();
}

void DesktopFrontEnd::saveShot(const ScreenView& screen) {
    const std::string path = pathText(shotPath());
    std::string error;
    if (writeShot(screen, path, error)) std::cout << "vexa: screen saved to " << path << std::endl;
    else std::cerr << "vexa: " << error << std::endl;
}

bool start(std::string* error) {
    try {
        return startVideo(*error);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
}

FrontEnd* open(const DesktopOptions* options, uint32_t foreignWindow, std::string* error) {
    try {
        auto frontEnd = std::make_unique<DesktopFrontEnd>();
        if (!frontEnd->open(*options, foreignWindow, *error)) return nullptr;
        return frontEnd.release();
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
}

void close() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

}  // namespace

}  // namespace vexa

extern "C" __attribute__((visibility("default")))
const vexa::DesktopSdlEntries vexa_desktop_sdl_entries_1 = {vexa::start, vexa::open, vexa::close};
