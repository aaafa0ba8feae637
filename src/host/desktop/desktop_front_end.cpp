#include "host/desktop/desktop_front_end.h"

#include <SDL.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "machine/machine.h"
#include "machine/program_end.h"
#include "host/screen_dump.h"
#include "host/desktop/desktop_bell.h"
#include "host/desktop/desktop_input.h"
#include "host/desktop/desktop_picture.h"

namespace vexa {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kFrame = std::chrono::microseconds(16667);
// The program polls in a loop without pause; looking at the host's events on
// every poll would cost more than the program itself.
constexpr auto kPumpInterval = std::chrono::milliseconds(1);
// Polls that found nothing for this long mean the user is not doing anything:
// from then on each poll sleeps in the event queue until the next frame.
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

class WindowFrontEnd : public FrontEnd {
public:
    bool open(const WindowOptions& options, std::string& error);

    void poll(Machine& machine) override;
    void pass(Machine& machine) override;
    void bell(Machine&) override { bell_.ring(); }

private:
    // Handles the waiting events up to the first that changes a button; true
    // when there was any.
    bool drain(Machine& machine);
    // False when the program must see the machine as it is before the next event.
    bool handle(const SDL_Event& event, Machine& machine);
    // Once a frame: shows the machine's screen if it changed.
    void frame(Machine& machine, Clock::time_point now);
    void saveShot(Machine& machine);

    SdlVideo video_;  // first in, last out: everything below needs it
    WindowPicture picture_;
    WindowInput input_;
    WindowBell bell_;
    Clock::time_point nextFrame_ = Clock::now();
    Clock::time_point nextPump_ = Clock::now();
    Clock::time_point lastNews_ = Clock::now();
    bool idle_ = false;
    bool refreshWanted_ = false;
};

bool WindowFrontEnd::open(const WindowOptions& options, std::string& error) {
    video_.up = SDL_Init(SDL_INIT_VIDEO) == 0;
    if (!video_.up) {
        error = SDL_GetError();
        return false;
    }
    if (!picture_.open(options.scale, options.fullscreen, error)) return false;
    bell_.start(options.mute);
    SDL_StartTextInput();
    return true;
}

bool WindowFrontEnd::handle(const SDL_Event& event, Machine& machine) {
    switch (input_.feed(event, machine, picture_)) {
    case HostRequest::kNone: break;
    case HostRequest::kButton: return false;
    case HostRequest::kQuit: throw ProgramEnd{0};
    case HostRequest::kToggleFullscreen: picture_.toggleFullscreen(); break;
    case HostRequest::kSaveShot: saveShot(machine); break;
    case HostRequest::kRefresh: refreshWanted_ = true; break;
    }
    return true;
}

bool WindowFrontEnd::drain(Machine& machine) {
    SDL_Event event;
    bool any = false;
    while (SDL_PollEvent(&event)) {
        any = true;
        if (!handle(event, machine)) break;
    }
    return any;
}

void WindowFrontEnd::frame(Machine& machine, Clock::time_point now) {
    if (now < nextFrame_) return;
    nextFrame_ += kFrame;
    if (nextFrame_ <= now) nextFrame_ = now + kFrame;  // fell behind: don't race to catch up
    if (picture_.stale(machine)) picture_.show(machine);
    else if (refreshWanted_) picture_.refresh();
    refreshWanted_ = false;
    bell_.settle();
}

void WindowFrontEnd::poll(Machine& machine) {
    const Clock::time_point now = Clock::now();
    if (!idle_) {
        if (now < nextPump_) return;
        nextPump_ = now + kPumpInterval;
        if (drain(machine)) lastNews_ = now;
        else if (now - lastNews_ >= kQuietBeforeIdle) idle_ = true;
        frame(machine, now);
        return;
    }
    frame(machine, now);
    // Sleep until an event comes or the next frame is due. An event wakes us
    // at once, so input reaches the program well within a frame.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextFrame_ - Clock::now());
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::max<long long>(0, wait.count())))) {
        idle_ = false;
        lastNews_ = Clock::now();
        nextPump_ = lastNews_ + kPumpInterval;
        if (handle(event, machine)) drain(machine);
    }
}

void WindowFrontEnd::pass(Machine& machine) {
    // The count does not poll: this is where the window stays alive during it.
    const Clock::time_point now = Clock::now();
    if (now < nextFrame_) return;
    if (drain(machine)) lastNews_ = now;
    frame(machine, now);
}

void WindowFrontEnd::saveShot(Machine& machine) {
    const std::string path = shotPath().string();
    std::string error;
    if (writeShot(machine, path, error)) std::cout << "vexa: screen saved to " << path << std::endl;
    else std::cerr << "vexa: " << error << std::endl;
}

}  // namespace

std::unique_ptr<FrontEnd> openWindowFrontEnd(const WindowOptions& options, std::string& error) {
    // Signals keep their usual meaning: SDL would turn them into a close.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    // The click that brings the window forward is a click for the program too.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // A window among others: the desktop's compositor stays on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    auto frontEnd = std::make_unique<WindowFrontEnd>();
    if (!frontEnd->open(options, error)) return nullptr;
    return frontEnd;
}

}  // namespace vexa
