// Host paths are UTF-8 text on every system. std::filesystem reads a plain
// string in the C library's locale where that is not UTF-8 (mingw's, on
// Windows), so every path the host makes or shows passes through u8string.
#pragma once

#include <filesystem>
#include <string>

namespace vexa {

// The path that UTF-8 text `utf8` names.
inline std::filesystem::path hostPath(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

// `path` as UTF-8 text, in the system's own form.
inline std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

}  // namespace vexa
