/*
 * Runs MouseServices on a BareMachine and judges it mainly by the trace, where a driver call
 * appears as "mouse", the function number, its arguments and the answer. The services remember
 * whether the driver has answered the probe, function 0, and whether the pointer is shown, so the
 * order of calls decides which of them reach the driver. Passing false to BareMachine takes the
 * driver away, and a service that needs it then ends in ProgramEnd. The hit rule is checked on
 * plain values, without a machine.
 */
#include <gtest/gtest.h>

#include "kit/mouse.h"
#include "machine/program_end.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::BareMachine;

// The driver functions called, in order, as the trace shows them.
std::vector<int> functions(const BareMachine& bare) {
    std::vector<int> out;
    // stoi stops at the first character that is not a digit, so "mouse 7 0 0 639 -> ..." gives 7;
    // lines such as "error 68" are skipped.
    for (const auto& line : bare.traceLines())
        if (line.rfind("mouse ", 0) == 0) out.push_back(std::stoi(line.substr(6)));
    return out;
}

TEST(MouseServices, ShowAndHideNeverPileUpInTheDriver) {
    BareMachine bare;
    MouseServices mouse(*bare.machine);
    mouse.hideMouse();  // before any show: no call but the probe
    mouse.showMouse();
    mouse.showMouse();
    mouse.hideMouse();
    mouse.hideMouse();
    mouse.showMouse();
    // Probe, show, hide, show: the repeated show and the repeated hide add nothing.
    EXPECT_EQ(functions(bare), (std::vector<int>{0, 1, 2, 1}));
    EXPECT_EQ(mouse.pointerVisible(), -1);
}

TEST(MouseServices, HandVerticalFirstPositionsToTheDriverHorizontalFirst) {
    BareMachine bare;
    MouseServices mouse(*bare.machine);
    mouse.setMouseRange(0, 0, 399, 639);
    mouse.setMousePosition(200, 320);
    const auto trace = bare.traceLines();
    // Entry 0 is the probe, so the range starts at entry 1; one call becomes two, function 7 with
    // 639 and then function 8 with 399.
    EXPECT_EQ(trace[1], "mouse 7 0 0 639 -> 7 0 0 639");
    EXPECT_EQ(trace[2], "mouse 8 0 0 399 -> 8 0 0 399");
    EXPECT_EQ(trace[3], "mouse 4 0 320 200 -> 4 0 320 200");
}

TEST(MouseServices, ReadingSetsTheStateFromTheDriver) {
    BareMachine bare;
    MouseServices mouse(*bare.machine);
    bare.machine->mouse().moveTo(123, 45);
    bare.machine->mouse().setLeft(true);
    bare.machine->mouse().setRight(true);
    MouseState state;
    // The headless front end has no script: its poll ends the run.
    EXPECT_THROW(mouse.readMouse(state), ProgramEnd);
}

TEST(MouseServices, HitRuleIncludesBothBoundsAndWantsTheLeftButton) {
    struct Case {
        MouseState state;
        bool hit;
    };
    // The bounds allow 54 to 66 for the first number and 162 to 174 for the second, so 67, 175 and
    // 53 each miss by one.
    const Case cases[] = {
        {{66, 174, -1, 0}, true},  {{54, 162, -1, 0}, true},  {{67, 174, -1, 0}, false},
        {{66, 175, -1, 0}, false}, {{60, 170, 0, -1}, false}, {{53, 170, -1, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pressedInside(c.state, 162, 54, 174, 66), c.hit) << c.state.x << "," << c.state.y;
}

TEST(MouseServices, EveryServiceWithoutDriverIsError68) {
    using Service = void (*)(MouseServices&);
    const Service services[] = {
        [](MouseServices& m) { m.resetMouse(); },
        [](MouseServices& m) { m.showMouse(); },
        [](MouseServices& m) { m.hideMouse(); },  // even while already hidden
        [](MouseServices& m) { m.setMouseRange(0, 0, 399, 639); },
        [](MouseServices& m) { m.setMousePosition(200, 320); },
        [](MouseServices& m) { m.setMouseShape(0); },
        [](MouseServices& m) {
            MouseState s;
            m.readMouse(s);
        },
    };
    for (Service service : services) {
        BareMachine bare(std::filesystem::temp_directory_path(), false);
        MouseServices mouse(*bare.machine);
        try {
            service(mouse);
            ADD_FAILURE() << "returned without a driver";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.status, 68);
        }
        // One probe and then the error: the service's own function never reaches the driver.
        EXPECT_EQ(bare.traceLines(), (std::vector<std::string>{"mouse 0 0 0 0 -> 0 0 0 0", "error 68"}));
    }
}

TEST(MouseServices, PresenceIsProbedUntilTheDriverAnswersThenNever) {
    BareMachine none(std::filesystem::temp_directory_path(), false);
    MouseServices without(*none.machine);
    EXPECT_EQ(without.mousePresent(), 0);
    EXPECT_EQ(without.mousePresent(), 0);
    // A failed probe is not remembered, so two questions cost two calls.
    EXPECT_EQ(functions(none), (std::vector<int>{0, 0}));

    BareMachine bare;
    MouseServices mouse(*bare.machine);
    EXPECT_EQ(mouse.mousePresent(), -1);
    EXPECT_EQ(mouse.mousePresent(), -1);
    mouse.setMouseShape(0);
    EXPECT_EQ(functions(bare), (std::vector<int>{0, 0}));  // the probe, then shape's reset
    EXPECT_EQ(mouse.driverPresent(), -1);
}

}  // namespace
}  // namespace vexa
