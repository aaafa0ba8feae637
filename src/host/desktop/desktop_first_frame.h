// The window's first picture, put up through xcb and shared memory while SDL
// and its fifty libraries load and start behind it: the window is this
// connection's, mapped at once, and SDL takes it over as a foreign window.
// Only on X, only where the display's format is the usual one (24-bit
// TrueColor in 32-bit pixels); anywhere else SDL opens its own window.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace vexa {

class ScreenView;

class DesktopFirstFrame {
public:
    DesktopFirstFrame() = default;
    ~DesktopFirstFrame();
    DesktopFirstFrame(const DesktopFirstFrame&) = delete;
    DesktopFirstFrame& operator=(const DesktopFirstFrame&) = delete;

    // Connects, creates the window at `scale` (the largest that fits the
    // desktop's work area, as SDL would choose) and maps it, without waiting
    // for the server; asks on the way whether X selection `busSelection`
    // (when not empty) has an owner. False where this path does not apply:
    // nothing is left.
    bool open(int scale, const std::string& busSelection);
    // Whether the display may hold that selection's bus: true unless asked
    // and found without.
    bool busOnDisplay() const { return busOnDisplay_; }
    // Waits for the window to be exposed and puts the screen into it; not at
    // all when it is not exposed in good time.
    void show(const ScreenView& screen);
    // The window SDL takes over; from now on this connection only answers
    // the window manager's close request, through `onClose`, from a thread
    // of its own.
    uint32_t handOver(std::function<void()> onClose);

private:
    bool waitForExposure();
    void put(const uint32_t* pixels, int width, int height);
    bool isClose(const xcb_generic_event_t* event) const;
    void watch();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_screen_t* screen_ = nullptr;
    xcb_atom_t protocols_ = 0, deleteWindow_ = 0;
    int width_ = 0, height_ = 0;  // the window's, as last configured
    bool exposed_ = false;
    bool closeAsked_ = false;  // before the window was handed over
    bool busOnDisplay_ = true;
    std::function<void()> onClose_;
    std::atomic<bool> closing_{false};
    std::thread watcher_;
};

}  // namespace vexa
