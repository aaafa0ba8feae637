// The trace: one line per event, in the order they happen, in UTF-8.
#pragma once

#include <ostream>
#include <string>

#include "platform.h"

namespace vexa {

class Trace {
public:
    explicit Trace(std::ostream* out = nullptr) : out_(out) {}
    bool on() const { return out_ != nullptr; }
    void line(const std::string& text);
    // A Shift-JIS text as the trace writes it inside quotes: converted,
    // undecodable and control bytes as \xNN, `"` and `\` escaped.
    static std::string quoted(const Bytes& text);

private:
    std::ostream* out_;
};

}  // namespace vexa
