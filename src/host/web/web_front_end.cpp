#include "host/web/web_front_end.h"

#include <emscripten.h>

#include <algorithm>
#include <string>

#include "host/key_mapping.h"
#include "host/pointer_arrow.h"
#include "host/screen_dump.h"
#include "host/web/page_protocol.h"
#include "machine/pc98/graphics_plane.h"
#include "machine/pc98/mouse_driver.h"
#include "machine/pc98/text_screen.h"

// The page's side. The program runs on the page's one thread: the browser
// delivers events, paints and runs timers only while the program is suspended
// in one of the waits below (Asyncify unwinds the program's stack and winds
// it back). Events are queued by the page and taken here one at a time.

// Resolves after `ms` milliseconds (0: at once, after the browser's waiting
// tasks), or with `onEvent` as soon as the page queues an event; -1 waits for
// an event alone.
EM_JS(void, vexa_js_wait, (int ms, int onEvent),
      { return Asyncify.handleSleep(function(wakeUp) { Module.vexaHost.wait(ms, Boolean(onEvent), wakeUp); }); });

// The next queued event into `out` (kind, a, b), its text (UTF-8) into
// `text`; 0 when none is queued.
EM_JS(int, vexa_js_next_event, (int* out, char* text, int room), {
    const e = Module.vexaHost.events.shift();
    if (!e) return 0;
    HEAP32[out >> 2] = e.kind;
    HEAP32[(out >> 2) + 1] = e.a | 0;
    HEAP32[(out >> 2) + 2] = e.b | 0;
    stringToUTF8(e.text || "", text, room);
    return 1;
});

EM_JS(void, vexa_js_present, (const uint8_t* rgba, int width, int height),
      { Module.vexaHost.present(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height); });

EM_JS(void, vexa_js_bell, (), { Module.vexaHost.bell(); });

namespace vexa {

namespace {

using Clock = WebFrontEnd::Clock;

// While the program polls without pause, the page is given its turn this often.
constexpr auto kYieldInterval = std::chrono::milliseconds(4);
// At most one picture a display refresh.
constexpr auto kRefresh = std::chrono::microseconds(16667);
// As in the window: polls that found nothing for this long, the picture
// shown, mean nobody is doing anything: then a poll waits for an event.
constexpr auto kQuietBeforeIdle = std::chrono::milliseconds(50);

int millisecondsUntil(Clock::time_point t) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(t - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

}  // namespace

bool WebFrontEnd::drain(InputPort& input) {
    int e[3];
    char text[256];
    bool any = false;
    while (vexa_js_next_event(e, text, sizeof text)) {
        any = true;
        switch (e[0]) {
        case protocol::kMove: input.move(e[1], e[2]); break;
        case protocol::kButton: {
            // a: 0 left, 2 right (the browser's numbers); b: 1 down.
            const bool down = e[2] != 0;
            if ((e[1] == 0 && input.setLeft(down)) || (e[1] == 2 && input.setRight(down))) return true;
            break;
        }
        case protocol::kCodeKey: input.pushKey(codeOfKey(static_cast<CodeKey>(e[1]))); break;
        case protocol::kText:
            for (const Bytes& key : keyTextsOf(text)) input.pushKey(key);
            break;
        case protocol::kRelease:
            // A release that happens elsewhere never reaches the page.
            input.setLeft(false);
            input.setRight(false);
            break;
        default: break;
        }
    }
    return any;
}

bool WebFrontEnd::behind(const ScreenView& screen) const {
    const MouseDriver& mouse = screen.pointer();
    return !shown_.once || screen.plane().changes() != shown_.planeChanges ||
           screen.text().changes() != shown_.textChanges || mouse.visible() != shown_.pointer ||
           (mouse.visible() && (mouse.x() != shown_.pointerX || mouse.y() != shown_.pointerY));
}

bool WebFrontEnd::present(const ScreenView& screen, Clock::time_point now) {
    if (now < nextPresent_ || !behind(screen)) return false;
    const MouseDriver& mouse = screen.pointer();
    shown_ = {true, screen.plane().changes(), screen.text().changes(), mouse.visible(), mouse.x(), mouse.y()};
    renderScreen(screen, rgb_);
    const std::size_t pixels = rgb_.size() / 3;
    rgba_.resize(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
        rgba_[i * 4] = rgb_[i * 3];
        rgba_[i * 4 + 1] = rgb_[i * 3 + 1];
        rgba_[i * 4 + 2] = rgb_[i * 3 + 2];
        rgba_[i * 4 + 3] = 255;
    }
    const int width = GraphicsPlane::kWidth, height = GraphicsPlane::kHeight;
    if (shown_.pointer) drawPointerArrow(rgba_, width, height, shown_.pointerX, shown_.pointerY, 4);
    vexa_js_present(rgba_.data(), width, height);
    nextPresent_ = now + kRefresh;
    return true;
}

void WebFrontEnd::poll(InputPort& input, const ScreenView& screen) {
    Clock::time_point now = Clock::now();
    if (present(screen, now)) lastNews_ = now;
    // Keys that came in one burst are read one a loop: no waiting while any is left.
    if (input.keysWaiting()) {
        lastNews_ = now;
        idle_ = false;
    }
    if (!idle_) {
        if (drain(input)) lastNews_ = now;
        if (now < nextYield_) return;
        if (now - lastNews_ >= kQuietBeforeIdle && !behind(screen)) {
            idle_ = true;
            return;
        }
        vexa_js_wait(0, 0);
        nextYield_ = Clock::now() + kYieldInterval;
        if (drain(input)) lastNews_ = now;
        return;
    }
    // The program only polls and nothing changes: the page sleeps until an
    // event comes, or until a picture still to be shown is due.
    vexa_js_wait(behind(screen) ? millisecondsUntil(nextPresent_) : -1, 1);
    idle_ = false;
    now = Clock::now();
    lastNews_ = now;
    nextYield_ = now + kYieldInterval;
    drain(input);
}

void WebFrontEnd::pass(InputPort& input, const ScreenView& screen) {
    // The count does not poll: here the page stays alive during it.
    const Clock::time_point now = Clock::now();
    present(screen, now);
    if (now < nextYield_) return;
    vexa_js_wait(0, 0);
    nextYield_ = Clock::now() + kYieldInterval;
    drain(input);
}

void WebFrontEnd::waitUntil(Clock::time_point until) {
    // The browser's timers come no sooner than a few milliseconds: the count
    // keeps its pace over the whole, as its clock is absolute.
    vexa_js_wait(std::max(1, millisecondsUntil(until)), 0);
    nextYield_ = Clock::now() + kYieldInterval;
}

void WebFrontEnd::bell() { vexa_js_bell(); }

}  // namespace vexa
