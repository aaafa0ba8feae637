/*
 * Wraps the numbered calls of the mouse driver in methods that first test for a driver and raise
 * error 68 without one. Whether the pointer is shown is remembered here, so repeated shows or
 * hides do not reach the driver.
 */
#include "kit/mouse.h"

namespace vexa {

MouseRegisters MouseServices::call(int16_t ax, int16_t cx, int16_t dx) {
    return platform_.mouseDriverCall({ax, 0, cx, dx});
}

int16_t MouseServices::mousePresent() {
    // Call 0 also resets the driver, so a driver once found is not asked again.
    if (present_ == -1) return -1;
    if (call(0).ax != 0) {
        present_ = -1;
        return -1;
    }
    return 0;
}

void MouseServices::presenceTest() {
    if (mousePresent() == 0) platform_.raiseError(68);
}

void MouseServices::resetMouse() {
    presenceTest();
    call(0);
}

void MouseServices::showMouse() {
    presenceTest();
    if (visible_ == -1) return;
    call(1);
    visible_ = -1;
}

void MouseServices::hideMouse() {
    presenceTest();
    // The driver counts hides, and a second one would need a second show.
    if (visible_ == 0) return;
    call(2);
    visible_ = 0;
}

void MouseServices::setMouseRange(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    presenceTest();
    call(7, left, right);
    call(8, top, bottom);
}

void MouseServices::setMousePosition(int16_t y, int16_t x) {
    presenceTest();
    call(4, x, y);
}

void MouseServices::setMouseShape(int16_t /*shape*/) {
    presenceTest();
    hideMouse();
    resetMouse();
}

void MouseServices::readMouse(MouseState& state) {
    presenceTest();
    const MouseRegisters r = call(3);
    state.y = r.dx;
    state.x = r.cx;
    // Bit 0 is the left button and bit 1 the right, so bx = 3 sets both to -1.
    state.left = (r.bx & 1) ? -1 : 0;
    state.right = (r.bx & 2) ? -1 : 0;
}

bool pressedInside(const MouseState& state, int left, int top, int right, int bottom) {
    return state.left == -1 && state.x >= left && state.x <= right && state.y >= top && state.y <= bottom;
}

}  // namespace vexa
