// The trace: one line per event, in the order they happen, in UTF-8.
#pragma once

#include <ostream>
#include <string>

#include "platform.h"

namespace vexa {

class Trace {
public:
    // A trace that cannot be written in full is said once on `err`, naming
    // `name`, and then stops; the run goes on.
    explicit Trace(std::ostream* out = nullptr, std::ostream* err = nullptr, std::string name = {})
        : out_(out), err_(err), name_(std::move(name)) {}
    bool on() const { return out_ != nullptr; }
    void line(const std::string& text);
    // A Shift-JIS text as the trace writes it inside quotes: converted,
    // undecodable and control bytes as \xNN, `"` and `\` escaped.
    static std::string quoted(const Bytes& text);

private:
    void lost();

    std::ostream* out_;
    std::ostream* err_;
    std::string name_;
};

}  // namespace vexa
