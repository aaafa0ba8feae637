// DOS's name rules: how names fold, and the directory-entry form read back.
#include "machine/dos/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace vexa {
namespace {

TEST(DosNames, FoldsAsciiLettersAndNeverASecondByte) {
    struct Case {
        Bytes name, folded;
    };
    const Case cases[] = {
        {"readme.txt", "README.TXT"},
        {"\x83\x61\x83\x62x", "\x83\x61\x83\x62X"},  // ヂヅ: second bytes 'a', 'b' stay
        {"\x81\x20q", "\x81\x20Q"},                  // a lead byte before a non-second byte
        {"ab\x81", "AB\x81"},                        // a lone lead byte at the end
        {"\xb1q", "\xb1Q"},                          // one-byte katakana is no lead byte
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dosFoldCase(c.name), c.folded) << c.name;
        EXPECT_TRUE(dosFoldsTo(c.name, c.folded)) << c.name;
        EXPECT_TRUE(dosFoldsTo(c.folded, c.folded)) << c.name;
    }
    EXPECT_FALSE(dosFoldsTo("\x83\x41", "\x83\x61"));  // ア is not ヂ
    EXPECT_FALSE(dosFoldsTo("README", "README.TXT"));
    EXPECT_FALSE(dosFoldsTo("readme", "READMF"));
}

TEST(DosNames, AnEntryFormFoldsFieldByFieldAndReadsBackWithItsFirstByte) {
    struct Case {
        std::string form, folded;
        Bytes text;
    };
    const Case cases[] = {
        {"readme  txt", "README  TXT", "readme.txt"},
        {"\x05\x41      X  ", "\xe5\x41      X  ", "\xe5\x41.X"},  // 0x05 stands for 0xE5
        {"ABCDEFG\x83txt", "ABCDEFG\x83TXT", "ABCDEFG\x83.txt"},   // a lead byte ends at its field
        {"\x83\x61      \x83\x62 ", "\x83\x61      \x83\x62 ", "\x83\x61.\x83\x62"},
        {"NOEXT      ", "NOEXT      ", "NOEXT"},
    };
    for (const Case& c : cases) {
        const auto* raw = reinterpret_cast<const unsigned char*>(c.form.data());
        const ShortName folded = foldShortName(raw);
        EXPECT_EQ(std::string(folded.data(), folded.size()), c.folded) << c.text;
        EXPECT_EQ(shortNameText(raw), c.text);
    }
}

}  // namespace
}  // namespace vexa
