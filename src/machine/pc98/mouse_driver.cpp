#include "machine/pc98/mouse_driver.h"

#include <algorithm>

namespace vexa {

MouseDriver::MouseDriver(bool installed) : installed_(installed) {}

void MouseDriver::reset() {
    x_ = 320;
    y_ = 200;
    minX_ = 0;
    maxX_ = 639;
    minY_ = 0;
    maxY_ = 399;
    shownCount_ = -1;
}

void MouseDriver::moveTo(int x, int y) {
    x_ = std::clamp(x, minX_, maxX_);
    y_ = std::clamp(y, minY_, maxY_);
}

MouseRegisters MouseDriver::call(MouseRegisters in, const std::function<void()>& onRead) {
    // Without a driver the vector holds a bare IRET: nothing changes, so
    // function 0 answers with its own AX of 0.
    if (!installed_) return in;
    MouseRegisters out = in;
    switch (in.ax) {
    case 0:
        reset();
        out.ax = -1;
        out.bx = 2;
        break;
    case 1: shownCount_ = std::min(shownCount_ + 1, 0); break;
    case 2: --shownCount_; break;
    case 3:
        if (onRead) onRead();
        out.bx = static_cast<int16_t>((left_ ? 1 : 0) | (right_ ? 2 : 0));
        out.cx = static_cast<int16_t>(x_);
        out.dx = static_cast<int16_t>(y_);
        break;
    case 4: moveTo(in.cx, in.dx); break;
    case 7:
        minX_ = std::min(in.cx, in.dx);
        maxX_ = std::max(in.cx, in.dx);
        moveTo(x_, y_);
        break;
    case 8:
        minY_ = std::min(in.cx, in.dx);
        maxY_ = std::max(in.cx, in.dx);
        moveTo(x_, y_);
        break;
    default: break;  // functions the program never calls leave the registers alone
    }
    return out;
}

}  // namespace vexa
