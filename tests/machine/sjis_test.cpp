/*
 * Checks utf8Length against a table of byte sequences: for a whole, valid character at the given
 * place it returns the length in bytes, and otherwise 0.
 */
#include <gtest/gtest.h>

#include "machine/sjis.h"

namespace vexa {
namespace {

TEST(Utf8Length, WellFormedCharactersOnly) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t at;
        std::size_t length;
    };
    // Overlong forms, surrogates and values past the last code point have well-placed continuation
    // bytes, so counting bytes from the lead byte alone would accept them. The limits are tried
    // from both sides: F4 8F BF BF passes, F4 90 80 80 does not.
    const Case cases[] = {
        {"ASCII", "a", 0, 1},
        {"two bytes", "\xc3\xa9", 0, 2},
        {"three bytes", "\xe6\xbc\xa2", 0, 3},
        {"four bytes", "\xf0\x9f\x98\x80", 0, 4},
        {"the last code point", "\xf4\x8f\xbf\xbf", 0, 4},
        {"a character after another", "a\xe3\x81\x82", 1, 3},
        {"a stray continuation byte", "\x80", 0, 0},
        {"cut short by the end", "\xe6\xbc", 0, 0},
        {"cut short by a letter",
         "\xe6"
         "a\xa2",
         0, 0},
        {"an overlong two-byte form", "\xc0\x80", 0, 0},
        {"an overlong three-byte form", "\xe0\x80\x80", 0, 0},
        {"an overlong four-byte form", "\xf0\x80\x80\x80", 0, 0},
        {"a surrogate", "\xed\xa0\x80", 0, 0},
        {"past U+10FFFF", "\xf4\x90\x80\x80", 0, 0},
        {"a byte no character starts with", "\xff", 0, 0},
        {"past the end of the text", "a", 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8Length(c.text, c.at), c.length) << c.what;
}

}  // namespace
}  // namespace vexa
