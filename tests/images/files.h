// What the tests' image writers and their users share: files read and
// written whole (the tests' one pair), little-endian fields put into bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "test_support.h"

namespace vexa::test::img {

namespace fs = std::filesystem;

inline void put16(std::string& s, std::size_t at, std::uint32_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
    put16(s, at, v);
    put16(s, at + 2, v >> 16);
}

}  // namespace vexa::test::img
