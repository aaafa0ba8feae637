// The key mapping that the window and the page share: typed text and the
// keys that type none, as the machine's key texts. Free of SDL and of the
// browser, so that it can be tested without either.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace vexa {

// The key texts of a piece of typed UTF-8 text, one a character, in Shift-JIS.
// Characters that Shift-JIS lacks give none: no PC-98 keyboard types them.
std::vector<Bytes> keyTextsOf(const std::string& utf8);

// The keys that type no text but a code of their own (the page sends one by
// its place in this list: see web/page_protocol.h).
enum class CodeKey { kEscape, kReturn, kBackspace, kTab, kDelete, kUp, kDown, kLeft, kRight };
inline constexpr int kCodeKeys = static_cast<int>(CodeKey::kRight) + 1;
// The code the PC-98 gives for one of them.
const char* codeOfKey(CodeKey key);

}  // namespace vexa
