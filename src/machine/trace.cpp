#include "machine/trace.h"

#include <cerrno>
#include <cstring>

#include "machine/sjis.h"

namespace vexa {

void Trace::line(const std::string& text) {
    if (!out_) return;
    errno = 0;
    *out_ << text << '\n';
    out_->flush();
    if (!*out_) lost();
}

void Trace::lost() {
    const int why = errno;
    if (err_) {
        *err_ << "vexa: the trace " << name_ << " cannot be written in full";
        if (why != 0) *err_ << " (" << std::strerror(why) << ")";
        *err_ << "; the run goes on without it\n";
    }
    out_ = nullptr;
}

std::string Trace::quoted(const Bytes& text) {
    std::string out = "\"";
    // Character by character: 0x5C may be the second byte of a two-byte
    // character, which is no backslash to escape.
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        const std::size_t len = isTwoByteAt(text, i) ? 2 : 1;
        if (b == '"') out += "\\\"";
        else if (b == '\\') out += "\\\\";
        else out += cp932ToUtf8(text.substr(i, len), true);
        i += len;
    }
    return out + "\"";
}

}  // namespace vexa
