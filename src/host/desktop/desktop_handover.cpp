// The entry of vexa-desktop.so: the environment set for SDL, the first
// picture through xcb (desktop_first_frame), and SDL's front end loaded
// from vexa-desktop-sdl.so and started on a thread of its own meanwhile,
// which takes the window over at the program's first poll.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "host/desktop/desktop_environment.h"
#include "host/desktop/desktop_first_frame.h"
#include "host/desktop/desktop_module.h"
#include "host/desktop/desktop_signals.h"
#include "machine/program_end.h"

namespace vexa {

namespace {

constexpr const char* kSdlModule = "vexa-desktop-sdl.so";
constexpr int kCannotOpen = 2;

// SDL's module beside this one, its entries, SDL's video started.
struct SdlSide {
    const DesktopSdlEntries* entries = nullptr;
    bool up = false;
    std::string error;

    // Beside this module, or empty with `error` saying why.
    std::filesystem::path find() {
        Dl_info self{};
        if (!::dladdr(reinterpret_cast<void*>(&vexa_desktop_open_1), &self) || !self.dli_fname) {
            error = "cannot tell where the window module lies";
            return {};
        }
        const std::filesystem::path path = std::filesystem::path(self.dli_fname).parent_path() / kSdlModule;
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return path;
        error = std::string("the window is not installed whole: the package vexa-window brings it (no ") + kSdlModule +
                " beside " + self.dli_fname + ")";
        return {};
    }
    void load() {
        const std::filesystem::path path = find();
        if (path.empty()) return;
        // Never closed; lazily bound, as the first module is.
        void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (!handle) {
            error = ::dlerror();
            return;
        }
        entries = static_cast<const DesktopSdlEntries*>(::dlsym(handle, kDesktopSdlEntries));
        if (!entries) error = path.string() + " is not this vexa's window module";
    }
    void start() {
        load();
        if (entries) up = entries->start(&error);
    }
};

// The window before SDL has it: the first poll puts the first picture up and
// hands the window to SDL's front end, which answers everything from then on.
class HandoverFrontEnd : public FrontEnd {
public:
    HandoverFrontEnd(const DesktopOptions& options, std::unique_ptr<DesktopFirstFrame> first)
        : options_(options), first_(std::move(first)) {
        const NewThreadsWithoutRunSignals quiet;
        starting_ = std::thread([this] { sdl_.start(); });
    }
    ~HandoverFrontEnd() override {
        if (starting_.joinable()) starting_.join();
        // SDL lets go of the window before its maker destroys it.
        frontEnd_.reset();
        first_.reset();
    }

    void poll(InputPort& input, const ScreenView& screen) override {
        takeOver(&screen);
        frontEnd_->poll(input, screen);
    }
    void pass(InputPort& input, const ScreenView& screen) override {
        takeOver(&screen);
        frontEnd_->pass(input, screen);
    }
    void bell() override {
        takeOver(nullptr);
        frontEnd_->bell();
    }

private:
    void takeOver(const ScreenView* screen) {
        if (frontEnd_) return;
        if (screen) first_->show(*screen);
        starting_.join();
        std::string error = sdl_.error;
        if (sdl_.up) {
            const DesktopSdlEntries* entries = sdl_.entries;
            const uint32_t window = first_->handOver([entries] { entries->close(); });
            frontEnd_.reset(entries->open(&options_, window, &error));
        }
        if (!frontEnd_) {
            // The window is up already: the run cannot go back to say so
            // before it starts.
            std::cerr << "vexa: cannot open a window (" << error << "); run with --headless" << std::endl;
            throw ProgramEnd{kCannotOpen};
        }
    }

    DesktopOptions options_;
    std::unique_ptr<DesktopFirstFrame> first_;
    SdlSide sdl_;
    std::thread starting_;
    std::unique_ptr<FrontEnd> frontEnd_;
};

// The first picture through xcb where SDL would take X: no other driver asked
// for, a display to reach, and a window rather than the whole screen.
bool firstFrameApplies(const DesktopOptions& options) {
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* display = std::getenv("DISPLAY");
    return !options.fullscreen && display && display[0] && (!driver || std::string(driver) == "x11");
}

std::unique_ptr<FrontEnd> openDesktop(const DesktopOptions& options, std::string& error) {
    // Without SDL's module no window is put up only to be taken down.
    if (SdlSide sdl; sdl.find().empty()) {
        error = sdl.error;
        return nullptr;
    }
    if (firstFrameApplies(options)) {
        auto first = std::make_unique<DesktopFirstFrame>();
        if (first->open(options.scale, displayBusSelection())) {
            prepareDesktopEnvironment(!first->busOnDisplay());
            return std::make_unique<HandoverFrontEnd>(options, std::move(first));
        }
    }
    // Without a connection of its own to ask the display: no bus left out.
    prepareDesktopEnvironment(false);
    SdlSide sdl;
    sdl.start();
    if (!sdl.up) {
        error = sdl.error;
        return nullptr;
    }
    return std::unique_ptr<FrontEnd>(sdl.entries->open(&options, 0, &error));
}

}  // namespace

}  // namespace vexa

extern "C" __attribute__((visibility("default"))) vexa::FrontEnd* vexa_desktop_open_1(
    const vexa::DesktopOptions* options, std::string* error) {
    try {
        return vexa::openDesktop(*options, *error).release();
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
}
