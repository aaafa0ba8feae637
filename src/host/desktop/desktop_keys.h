// Typed text as the machine's key texts. Free of SDL, so that it can be tested
// without a display.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace vexa {

// The key texts of a piece of typed UTF-8 text, one a character, in Shift-JIS.
// Characters that Shift-JIS lacks give none: no PC-98 keyboard types them.
std::vector<Bytes> keyTextsOf(const std::string& utf8);

// The keys that type no text but a code of their own.
enum class CodeKey { kEscape, kReturn, kBackspace, kTab, kDelete, kUp, kDown, kLeft, kRight };
// The code the PC-98 gives for one of them.
const char* codeOfKey(CodeKey key);

}  // namespace vexa
