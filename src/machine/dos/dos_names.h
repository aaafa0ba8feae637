// DOS's rules for names, in one place: ASCII letters compared in upper case,
// the second byte of a Shift-JIS character never taken for a letter or a
// separator, the 8.3 form of a directory entry, and the 0x05 that stands
// for a first byte 0xE5 there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform.h"

namespace vexa {

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A name as DOS compares names: ASCII letters upper-cased, never the second
// byte of a two-byte character (many of which are letters).
Bytes dosFoldCase(const Bytes& name);
// dosFoldCase(name) == folded, without making the folded copy.
bool dosFoldsTo(const Bytes& name, const Bytes& folded);

// The names of a DOS path, split at `\` and `/` where they are not the second
// byte of a character, with the blanks at each name's end removed.
std::vector<Bytes> dosPathNames(const Bytes& path);

// The 11-byte directory form of a name: 8 bytes of name and 3 of extension,
// blank-filled, ASCII in upper case, a first byte 0xE5 written 0x05.
using ShortName = std::array<char, 11>;
// The form of `name`; nullopt when it is no 8.3 name.
std::optional<ShortName> shortName(const Bytes& name);
// A form as DOS compares it: 0x05 read as 0xE5, ASCII letters in upper case,
// two-byte characters as they are, each field on its own.
ShortName foldShortName(const unsigned char* form);
// A form as the name DOS shows, "NAME.EXT" (0x05 read as 0xE5).
Bytes shortNameText(const unsigned char* form);

}  // namespace vexa
