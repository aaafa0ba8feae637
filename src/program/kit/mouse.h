// The mouse services: the program's only way to the pointing device.
#pragma once

#include <cstdint>

#include "platform.h"

namespace vexa {

// One reading of the mouse, vertical first; buttons -1 while down, else 0.
struct MouseState {
    int16_t y = 0;
    int16_t x = 0;
    int16_t left = 0;
    int16_t right = 0;
};

class MouseServices {
public:
    explicit MouseServices(Platform& platform) : platform_(platform) {}

    int16_t mousePresent();
    void resetMouse();
    void showMouse();
    void hideMouse();
    void setMouseRange(int16_t top, int16_t left, int16_t bottom, int16_t right);
    void setMousePosition(int16_t y, int16_t x);
    void setMouseShape(int16_t shape);
    void readMouse(MouseState& state);

    int16_t pointerVisible() const { return visible_; }
    int16_t driverPresent() const { return present_; }

private:
    void presenceTest();
    MouseRegisters call(int16_t ax, int16_t cx = 0, int16_t dx = 0);

    Platform& platform_;
    int16_t visible_ = 0;
    int16_t present_ = 0;
};

// The hit rule of every screen: left button down and the pointer inside the
// rectangle, both bounds included.
bool pressedInside(const MouseState& state, int left, int top, int right, int bottom);

}  // namespace vexa
