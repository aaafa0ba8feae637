// What drives the machine from outside: the input half (pointer, buttons,
// keys, the end of the run) and the picture half (showing what the machine
// holds). The headless front end reads an input script and writes dumps; the
// desktop front end talks to SDL. Each sees only the two narrow views below,
// never the machine itself.
#pragma once

#include <chrono>
#include <deque>
#include <thread>

#include "platform.h"

namespace vexa {

class CharGenerator;
class GraphicsPlane;
class MouseDriver;
class TextScreen;

// What a front end may change: where the pointer is, the buttons, and the
// keys waiting for the program.
class InputPort {
public:
    InputPort(MouseDriver& mouse, std::deque<Bytes>& keys) : mouse_(mouse), keys_(keys) {}
    // The pointer to (x, y) of the plane, held inside the driver's bounds.
    void move(int x, int y) const;
    // A button down or up; true when that changed it.
    bool setLeft(bool down) const;
    bool setRight(bool down) const;
    void pushKey(const Bytes& key) const { keys_.push_back(key); }
    // Keys pushed that the program has not read yet.
    bool keysWaiting() const { return !keys_.empty(); }

private:
    MouseDriver& mouse_;
    std::deque<Bytes>& keys_;
};

// What a front end may look at to show the screen, and change nothing of:
// the plane with its palette, the text screen, the patterns of its
// characters, and the machine's pointer.
class ScreenView {
public:
    ScreenView(const GraphicsPlane& plane, const TextScreen& text, const CharGenerator& generator,
               const MouseDriver& pointer)
        : plane_(plane), text_(text), generator_(generator), pointer_(pointer) {}
    const GraphicsPlane& plane() const { return plane_; }
    const TextScreen& text() const { return text_; }
    const CharGenerator& generator() const { return generator_; }
    const MouseDriver& pointer() const { return pointer_; }

private:
    const GraphicsPlane& plane_;
    const TextScreen& text_;
    const CharGenerator& generator_;
    const MouseDriver& pointer_;
};

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The program read the mouse: bring the machine's input up to date.
    // May end the run by throwing ProgramEnd.
    virtual void poll(InputPort& input, const ScreenView& screen) = 0;
    // One pass of a counting loop went by (the program is busy, not polling).
    virtual void pass(InputPort& input, const ScreenView& screen) = 0;
    // The bell sounded.
    virtual void bell() = 0;
    // The machine waits for the count's pace. A host that must go on meanwhile
    // (a browser's page, whose events come only while the program waits)
    // waits its own way.
    virtual void waitUntil(std::chrono::steady_clock::time_point until) { std::this_thread::sleep_until(until); }
};

}  // namespace vexa
