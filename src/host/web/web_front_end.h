// The page's front end: the canvas, the pointer, keys and the bell of the
// browser, reached through the page's script (the `vexaHost` object that
// vexa-page.js hands the module).
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "machine/front_end.h"

namespace vexa {

class WebFrontEnd : public FrontEnd {
public:
    using Clock = std::chrono::steady_clock;

    void poll(InputPort& input, const ScreenView& screen) override;
    void pass(InputPort& input, const ScreenView& screen) override;
    void bell() override;
    void waitUntil(Clock::time_point until) override;

private:
    // Takes the events the page has queued; true when there were any. Stops
    // after one that changes a button, so that the program sees each click.
    bool drain(InputPort& input);
    bool behind(const ScreenView& screen) const;
    bool present(const ScreenView& screen, Clock::time_point now);

    struct Shown {
        bool once = false;
        uint64_t planeChanges = 0, textChanges = 0;
        bool pointer = false;
        int pointerX = 0, pointerY = 0;
    };
    Shown shown_;
    std::vector<uint8_t> rgb_, rgba_;
    Clock::time_point nextPresent_ = Clock::now();
    Clock::time_point nextYield_ = Clock::now();
    Clock::time_point lastNews_ = Clock::now();
    bool idle_ = false;
};

}  // namespace vexa
