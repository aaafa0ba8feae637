/*
 * Plays a parsed input script as the machine's only front end. Each poll runs steps from where the
 * last one stopped: pointer and key steps go to the input port, dump steps write the screen as it
 * is then, and a poll step hands control back. A quit step leaves by throwing ProgramEnd with 0, a
 * script that runs out by throwing it with 3.
 */
#include "host/headless/headless_front_end.h"

#include "machine/program_end.h"
#include "host/screen_dump.h"

namespace vexa {

void HeadlessFrontEnd::poll(InputPort& input, const ScreenView& screen) {
    if (pollsLeft_ > 0) {
        --pollsLeft_;
        return;
    }
    while (next_ < steps_.size()) {
        const ScriptStep& step = steps_[next_++];
        switch (step.kind) {
        case ScriptStep::kMove: input.move(step.x, step.y); break;
        case ScriptStep::kDown: input.setLeft(true); break;
        case ScriptStep::kUp: input.setLeft(false); break;
        case ScriptStep::kRightDown: input.setRight(true); break;
        case ScriptStep::kRightUp: input.setRight(false); break;
        case ScriptStep::kKey: input.pushKey(step.key); break;
        case ScriptStep::kShot:
        case ScriptStep::kPlane:
        case ScriptStep::kText: {
            std::string error;
            const bool ok = step.kind == ScriptStep::kShot    ? writeShot(screen, step.file, error)
                            : step.kind == ScriptStep::kPlane ? writePlane(screen, step.file, error)
                                                              : writeText(screen, step.file, error);
            if (!ok) err_ << "vexa: input script line " << step.line << ": " << error << '\n';
            break;
        }
        case ScriptStep::kQuit: throw ProgramEnd{0};
        case ScriptStep::kPoll:
            if (step.count == 0) break;
            // This call is itself one of the polls, hence the minus one: `poll 3` leaves 2, the
            // next two calls only count down, and the call after them runs the next step.
            pollsLeft_ = step.count - 1;
            return;
        }
    }
    err_ << "vexa: input script ended\n";
    throw ProgramEnd{3};
}

}  // namespace vexa
