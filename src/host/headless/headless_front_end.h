// The headless front end: input from a script, pictures as dumps.
#pragma once

#include <ostream>
#include <vector>

#include "machine/front_end.h"
#include "host/headless/input_script.h"

namespace vexa {

class HeadlessFrontEnd : public FrontEnd {
public:
    HeadlessFrontEnd(std::vector<ScriptStep> steps, std::ostream& err) : steps_(std::move(steps)), err_(err) {}

    void poll(InputPort& input, const ScreenView& screen) override;
    void pass(InputPort&, const ScreenView&) override {}
    void bell() override {}

private:
    std::vector<ScriptStep> steps_;
    std::size_t next_ = 0;
    long pollsLeft_ = 0;
    std::ostream& err_;
};

}  // namespace vexa
