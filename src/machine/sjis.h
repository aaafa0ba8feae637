// Shift-JIS (code page 932) helpers.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

namespace vexa {

// Code page 932 to UTF-8. A byte that does not convert is written \xNN; with
// escapeControls, so is every control byte (so that a trace line stays one line).
std::string cp932ToUtf8(const Bytes& bytes, bool escapeControls = false);

// Code page 932 to UTF-8 for a host file name: a byte that does not convert
// stays as it is, so that every DOS name maps to one host name.
std::string cp932ToHostName(const Bytes& bytes);

// The length of the well-formed UTF-8 character at text[i], or 0 when none
// starts there (a stray or cut-short byte, an overlong form, a surrogate).
std::size_t utf8Length(const std::string& text, std::size_t i);

// UTF-8 to code page 932. Bytes that are not UTF-8, and characters that code
// page 932 lacks, pass as they are.
Bytes utf8ToCp932(const std::string& text);

}  // namespace vexa
