// DOS's rules for names, in one place: ASCII letters compared in upper case,
// the second byte of a Shift-JIS character never taken for a letter or a
// separator, the 8.3 form of a directory entry, and the 0x05 that stands
// for a first byte 0xE5 there; with the date and time a directory entry
// holds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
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

// Whether `name` is one that DOS keeps for a device in every folder (CON,
// PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CLOCK$), whatever its extension.
bool isDeviceName(const Bytes& name);
// Why DOS could never open a file or folder made under `name` (a device's
// name, a blank inside it, no 8.3 form), in the user's terms; empty when it
// could.
std::string newNameFault(const Bytes& name);

// A directory entry's stamp: the date as (year - 1980) << 9 | month << 5 |
// day, the time as hours << 11 | minutes << 5 | seconds / 2.
struct DosStamp {
    std::uint16_t date = 0, time = 0;
};
// The stamp of a local time. Its seven bits of year reach from 1980 to 2107:
// a year before is written as 1980 and one after as 2107, with its month,
// day and time of day as they are.
DosStamp dosStamp(const std::tm& local);
// "YYYY-MM-DD hh:mm:ss", as the stamp's fields say, checked or not.
std::string dosStampText(DosStamp stamp);

}  // namespace vexa
