// The mouse driver behind interrupt 0x33: functions 0 to 4, 7 and 8.
#pragma once

#include <cstdint>
#include <functional>

#include "platform.h"

namespace vexa {

class MouseDriver {
public:
    // `installed` false answers function 0 with AX = 0 and ignores the rest.
    explicit MouseDriver(bool installed);

    // One driver call. `onRead` runs before function 3 reports, so that the
    // front end can bring the pointer and buttons up to date.
    MouseRegisters call(MouseRegisters in, const std::function<void()>& onRead);

    // The front end's side: the pointer moves (held inside the range) and the
    // buttons change.
    void moveTo(int x, int y);
    void setLeft(bool down) { left_ = down; }
    void setRight(bool down) { right_ = down; }

    bool installed() const { return installed_; }
    bool visible() const { return installed_ && shownCount_ >= 0; }
    bool leftDown() const { return left_; }
    bool rightDown() const { return right_; }
    int x() const { return x_; }
    int y() const { return y_; }
    int minX() const { return minX_; }
    int maxX() const { return maxX_; }
    int minY() const { return minY_; }
    int maxY() const { return maxY_; }

private:
    void reset();

    bool installed_;
    int x_ = 320, y_ = 200;
    int minX_ = 0, maxX_ = 639, minY_ = 0, maxY_ = 399;
    int shownCount_ = -1;  // visible at 0, as the driver's show/hide counter works
    bool left_ = false, right_ = false;
};

}  // namespace vexa
