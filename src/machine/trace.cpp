#include "machine/trace.h"

#include "machine/sjis.h"

namespace vexa {

void Trace::line(const std::string& text) {
    if (!out_) return;
    *out_ << text << '\n';
    out_->flush();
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
