// UTF-8, which the rest of vexa speaks, and the UTF-16 of Windows' wide API.
#pragma once

#include <string>

namespace vexa::win32 {

// UTF-16 of `utf8` (invalid bytes as U+FFFD).
std::wstring wide(const std::string& utf8);
// UTF-8 of `text`.
std::string utf8(const std::wstring& text);
// The host path `utf8` as the wide API takes it: absolute, and with the
// \\?\ prefix, so that no length limit and no name of the Win32 namespace
// (a trailing dot or blank, a device name) changes what it names.
std::wstring widePath(const std::string& utf8);
// The system's words for error `code` (GetLastError's), in UTF-8.
std::string errorText(unsigned long code);

}  // namespace vexa::win32
