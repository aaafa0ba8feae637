/*
 * Checks how the program reads its two data files, the palette and the settings. The parsing
 * functions findSetting and paletteCode are tried on texts alone, while whole headless runs show
 * the effect in the trace, the exit status and the dumped picture. In a run the palette comes
 * first and sets its entries one by one, so an error there leaves the earlier entries set and the
 * settings file unopened.
 */
#include <gtest/gtest.h>

#include "data/palette.h"
#include "data/settings.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;

std::vector<Bytes> table(std::vector<Bytes> items) {
    // A lookup reads items beyond those a case lists, such as item 11 for a key it doesn't find,
    // so the rest are filled with empty texts up to index 100.
    items.resize(101);
    return items;
}

struct LookupCase {
    const char* what;
    std::vector<Bytes> items;  // from index 0
    // The key is passed in both spellings, since the lookup compares with each and does not fold
    // case.
    Bytes lower, upper, expected;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.what; }

class SettingLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(SettingLookup, FindsTheValue) {
    const auto& c = GetParam();
    EXPECT_EQ(findSetting(table(c.items), c.lower, c.upper), c.expected) << c.what;
}

// Item 0 is a comment line, as the lookup starts at item 1.
const std::vector<Bytes> kExample{"; startup files", "vexa = A:\\AUTOEXEC.BAT", "win  = A:\\SETUP\\AUTOEXEC.WIN",
                                  "DOS = A:\\SETUP\\AUTOEXEC.DOS  ; plain DOS"};

// The value starts two bytes after the =, counted from byte 1. In "vexa = A:\X" the = is byte 6
// and the value starts at byte 8; in "vexa=A:\AUTOEXEC.BAT" it is byte 5, so byte 6 is passed over
// and the value begins with the colon. An = not found in the first 10 bytes counts as byte 11,
// hence a start at 13. A key found nowhere leaves the item at 11 as well, so whatever stands there
// from byte 13 is returned.
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingLookup,
    ::testing::Values(
        LookupCase{"worked example, lower-case key", kExample, "vexa", "VEXA", "A:\\AUTOEXEC.BAT"},
        LookupCase{"worked example, blanks before =", kExample, "win", "WIN", "A:\\SETUP\\AUTOEXEC.WIN"},
        LookupCase{"worked example, upper-case key, value ends at a blank", kExample, "dos", "DOS",
                   "A:\\SETUP\\AUTOEXEC.DOS"},
        LookupCase{"the byte after = is a separator whatever it is",
                   {"", "vexa=A:\\AUTOEXEC.BAT"},
                   "vexa",
                   "VEXA",
                   ":\\AUTOEXEC.BAT"},
        LookupCase{"a mixed-case key matches neither form", {"", "Vexa = A:\\X"}, "vexa", "VEXA", ""},
        LookupCase{"only the key's length is compared", {"", "windows = A:\\W.BAT"}, "win", "WIN", "A:\\W.BAT"},
        LookupCase{"the lower index wins", {"", "win = A:\\1", "WIN = A:\\2"}, "win", "WIN", "A:\\1"},
        LookupCase{"item 0 is never examined", {"vexa = A:\\0", "vexa = A:\\1"}, "vexa", "VEXA", "A:\\1"},
        LookupCase{
            "a value is cut to 40 bytes", {"", "vexa = " + std::string(45, 'X')}, "vexa", "VEXA", std::string(40, 'X')},
        LookupCase{"30 blanks after the separator still find the value",
                   {"", "vexa =" + std::string(31, ' ') + "V"},
                   "vexa",
                   "VEXA",
                   "V"},
        LookupCase{"more than 30 blanks after the separator give an empty value",
                   {"", "vexa =" + std::string(32, ' ') + "V"},
                   "vexa",
                   "VEXA",
                   ""},
        LookupCase{"an = past byte 10 leaves 11 as its place: the value starts at byte 13",
                   {"", "vexa      = A:\\X"},
                   "vexa",
                   "VEXA",
                   "A:\\X"},
        LookupCase{"a value may hold two-byte characters",
                   {"", "vexa = A:\\\x8a\xc2\x8b\xab.BAT"},
                   "vexa",
                   "VEXA",
                   "A:\\\x8a\xc2\x8b\xab.BAT"},
        LookupCase{"a key found nowhere examines item 11 from byte 13",
                   {"", "", "", "", "", "", "", "", "", "", "", "0123456789abVALUE more"},
                   "dos",
                   "DOS",
                   "VALUE"},
        LookupCase{"a setting in items 11 to 15 is never matched",
                   {"", "", "", "", "", "", "", "", "", "", "", "", "dos = A:\\D"},
                   "dos",
                   "DOS",
                   ""},
        LookupCase{"an empty table gives the empty text", {}, "vexa", "VEXA", ""}));

struct CodeCase {
    Bytes item;
    // From entry 10 on the number in the text has two digits, which moves the colour fields one
    // byte to the right.
    int entry;
    int code;
};

void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.item << " (entry " << c.entry << ")"; }

class PaletteCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(PaletteCodes, JoinsTheFieldsInHexadecimal) {
    EXPECT_EQ(paletteCode(GetParam().item, GetParam().entry), GetParam().code) << GetParam().item;
}

// Each field is read as a decimal number and written in hexadecimal, and the digits are then
// joined: 15, 14, 13 give F, E, D and so 0xFED. Nothing cuts a field to one digit, so 0, 16, 0
// joins to 0100, which is 0x100. Fields have fixed places: in "0 5 5 5" the second covers a blank
// and a 5, and the third lies past the end and counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Palette, PaletteCodes,
    ::testing::Values(CodeCase{"0 00 00 00", 0, 0x000}, CodeCase{"1 00 00 10", 1, 0x00A},
                      CodeCase{"8 07 07 07", 8, 0x777}, CodeCase{"10 15 00 00", 10, 0xF00},
                      CodeCase{"15 15 15 15", 15, 0xFFF},
                      CodeCase{"0 5 5 5", 0, 0x550},             // one-digit fields beside blanks; blue past the end
                      CodeCase{"0 16 00 00", 0, 0x1000},         // two hex digits push the code past 4095
                      CodeCase{"0 00 00 16", 0, 0x0010},         // ... or into green
                      CodeCase{"0 00 16 00", 0, 0x0100},         // ... or into red
                      CodeCase{"0 xx 07 ab", 0, 0x070},          // no digits count as 0
                      CodeCase{"", 3, 0},                        // an empty item is black
                      CodeCase{"9 01 02 03 comment", 9, 0x123},  // text after blue is ignored
                      CodeCase{"0 -1 00 00", 0, INT32_MAX},      // a negative field can never be a colour
                      CodeCase{"12;15;14;13", 12, 0xFED}));      // any byte but a comma separates

TEST(PaletteFile, SetsTheSixteenColoursInOrder) {
    TempDir drive;
    test::writeZorvik(drive.path());
    RunResult r = test::runHeadless(drive.path(), "", {"A:\\ZORVIK"});
    std::vector<std::string> palette;
    for (const auto& line : r.trace)
        if (line.rfind("palette ", 0) == 0) palette.push_back(line);
    // Must hold before the lines are indexed, so a shortfall ends the test here.
    ASSERT_EQ(palette.size(), 16u);
    EXPECT_EQ(palette[0], "palette 0 0");
    EXPECT_EQ(palette[1], "palette 1 10");
    // The trace shows codes in decimal: 1911 is 0x777 and 3840 is 0xF00.
    EXPECT_EQ(palette[8], "palette 8 1911");
    EXPECT_EQ(palette[10], "palette 10 3840");
    EXPECT_EQ(palette[15], "palette 15 4095");
}

struct PaletteFailure {
    const char* what;
    std::string file;
    int status;
    int entriesSet;  // palette lines in the trace before the error
};

void PrintTo(const PaletteFailure& c, std::ostream* os) { *os << c.what; }

class PaletteFailures : public ::testing::TestWithParam<PaletteFailure> {};

TEST_P(PaletteFailures, StopTheProgramAfterTheEntriesBefore) {
    TempDir drive;
    test::writeZorvik(drive.path());
    // Replaces the good palette that writeZorvik made; the other files stay valid, so a failure
    // can come from the palette alone.
    test::writeFile(drive / "ZORVIK" / "vexa.PAL", GetParam().file);
    RunResult r = test::runHeadless(drive.path(), "", {"A:\\ZORVIK"}, {"--dump-at-end", (drive / "end").string()});
    EXPECT_EQ(r.status, GetParam().status) << GetParam().what;
    int set = 0;
    // A line that starts with the word adds 1, any other 0.
    for (const auto& line : r.trace) set += line.rfind("palette ", 0) == 0;
    EXPECT_EQ(set, GetParam().entriesSet) << GetParam().what;
    EXPECT_EQ(r.trace.back(), "exit " + std::to_string(GetParam().status));
    // The error line comes right before the exit line, which closes the trace.
    EXPECT_EQ(r.trace[r.trace.size() - 2], "error " + std::to_string(GetParam().status));
    // No settings file is opened after the palette failed.
    for (const auto& line : r.trace) EXPECT_EQ(line.find("vexa.ini"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Palette, PaletteFailures,
                         ::testing::Values(PaletteFailure{"a short file ends in error 62",
                                                          "0 00 00 00\r\n1 00 00 10\r\n", 62, 2},
                                           PaletteFailure{"a code above 4095 is error 5 (traced as passed)",
                                                          "0 00 00 00\r\n1 16 00 00\r\n", 5, 2},
                                           PaletteFailure{"an empty file ends at the first read", "", 62, 0}));

TEST(PaletteFile, EntriesSetBeforeAnErrorKeepTheirColours) {
    TempDir drive;
    test::writeZorvik(drive.path());
    // The third entry joins to 0x1000, or 4096, and is refused after the first two are set.
    test::writeFile(drive / "ZORVIK" / "vexa.PAL", "0 15 00 00\r\n1 00 15 00\r\n2 16 00 00\r\n");
    RunResult r = test::runHeadless(drive.path(), "", {"A:\\ZORVIK"}, {"--dump-at-end", (drive / "end").string()});
    ASSERT_EQ(r.status, 5);
    // The plane dump's palette holds the machine's 16 colours.
    const std::string png = test::readFile(drive / "end-plane.png");
    // In a PNG file the colour bytes follow directly after the chunk's four-letter name, three for
    // each entry.
    const auto plte = png.find("PLTE");
    ASSERT_NE(plte, std::string::npos);
    // A colour digit F becomes the byte FF, so entry 0 is red and entry 1 green, while the refused
    // entry 2 is still black. The length is given because the text holds zero bytes, which would
    // otherwise end it.
    EXPECT_EQ(png.substr(plte + 4, 9), std::string("\xff\x00\x00\x00\xff\x00\x00\x00\x00", 9));
}

TEST(SettingsFile, ReadsAtMostSixteenItemsAndStopsAtTheEnd) {
    TempDir drive;
    std::string ini;
    // Twenty items are four more than are read, so index 16 shows that reading stopped at the
    // limit.
    for (int i = 0; i < 20; ++i) ini += "item" + std::to_string(i) + "\r\n";
    test::writeFile(drive / "D" / "vexa.ini", ini);
    test::BareMachine bare(drive.path());
    std::vector<Bytes> lines(101);
    loadSettings(*bare.machine, "A:\\D\\", lines);
    EXPECT_EQ(lines[0], "item0");
    EXPECT_EQ(lines[15], "item15");
    EXPECT_EQ(lines[16], "");

    // The byte 0x1A ends a DOS text file, so the line behind it must not be read. The literal is
    // split there because the d of dos is a hexadecimal digit and would become part of the escape.
    test::writeFile(drive / "D" / "vexa.ini", "; only\r\nvexa = A:\\X\r\n\x1a"
                                              "dos = A:\\D\r\n");
    // A new table, so no item of the first read can be mistaken for one of this read.
    std::vector<Bytes> shortLines(101);
    loadSettings(*bare.machine, "A:\\D\\", shortLines);
    EXPECT_EQ(shortLines[1], "vexa = A:\\X");
    EXPECT_EQ(shortLines[2], "");
}

TEST(SettingsFile, MissingFileIsError53AfterThePalette) {
    TempDir drive;
    test::writeZorvik(drive.path());
    std::filesystem::remove(drive / "ZORVIK" / "vexa.ini");
    RunResult r = test::runHeadless(drive.path(), "", {"A:\\ZORVIK"});
    EXPECT_EQ(r.status, 53);
    EXPECT_NE(r.err.find("ファイルが見つかりません(ERR=53)"), std::string::npos);
    int palette = 0;
    for (const auto& line : r.trace) palette += line.rfind("palette ", 0) == 0;
    // All sixteen colours are set before the missing file stops the program, which fixes the order
    // of the two loads.
    EXPECT_EQ(palette, 16);
}

}  // namespace
}  // namespace vexa
