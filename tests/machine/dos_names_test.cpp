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

// The names DOS could never open: COPY refuses them, and so does every tool
// that makes a file or a folder.
TEST(DosNames, DeviceNamesBlanksAndLongNamesAreNoNewNames) {
    struct Case {
        Bytes name;
        bool device;
        const char* fault;  // what newNameFault says, "" for none
    };
    const char* const kDevice = "DOS keeps that name for a device";
    const char* const kBlank = "a DOS name holds no blank";
    const char* const kLong = "it is no 8.3 DOS name (up to 8 characters, a dot and up to 3)";
    const Case cases[] = {
        {"CON", true, kDevice},
        {"nul", true, kDevice},
        {"AUX.TXT", true, kDevice},
        {"prn.bat", true, kDevice},
        {"COM1", true, kDevice},
        {"com9.x", true, kDevice},
        {"LPT1", true, kDevice},
        {"LPT9", true, kDevice},
        {"CLOCK$", true, kDevice},
        {"CON .TXT", true, kDevice},  // the blanks before the dot are the name's padding
        {"CON ", true, kDevice},
        {"COM0", false, ""},
        {"COM10", false, ""},
        {"LPT", false, ""},
        {"CONFIG.SYS", false, ""},
        {"CONX", false, ""},
        {"A B.TXT", false, kBlank},
        {" LEAD", false, kBlank},
        {"TAB\tX", false, kBlank},
        {"TRAIL.TXT ", false, ""},  // a trailing blank is no part of a name
        {"LONGFILENAME.TXT", false, kLong},
        {"A.TEXT", false, kLong},
        {"A.B.C", false, kLong},
        {"\x83\x51\x81\x5B\x83\x80.TXT", false, ""},  // ゲーム.TXT
        {"AUTOEXEC.BAT", false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDeviceName(c.name), c.device) << c.name;
        EXPECT_EQ(newNameFault(c.name), c.fault) << c.name;
    }
}

}  // namespace
}  // namespace vexa
