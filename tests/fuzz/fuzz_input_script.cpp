// The input-script parser over any text: a script is either refused with an
// error naming its line, and no steps, or accepted with steps that each come
// from a line and carry what their kind needs.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "host/headless/input_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    std::string error;
    const auto steps = parseInputScript(in, error);
    if (!error.empty()) {
        if (!steps.empty() || error.rfind("input script line ", 0) != 0) std::abort();
        return 0;
    }
    const long lines = std::count(text.begin(), text.end(), '\n') + 1;
    // A click is the longest line: five steps.
    if (static_cast<long>(steps.size()) > 5 * lines) std::abort();
    int lastLine = 0;
    for (const ScriptStep& step : steps) {
        if (step.line < lastLine || step.line < 1 || step.line > lines) std::abort();
        lastLine = step.line;
        switch (step.kind) {
        case ScriptStep::kKey:
            if (step.key.empty()) std::abort();
            break;
        case ScriptStep::kPoll:
            if (step.count < 0) std::abort();
            break;
        case ScriptStep::kShot:
        case ScriptStep::kPlane:
        case ScriptStep::kText:
            if (step.file.empty()) std::abort();
            break;
        default: break;
        }
    }
    return 0;
}
