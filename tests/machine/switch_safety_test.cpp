// What the environment switch does with settings that should not get far: a
// way out of the drive, a chained command, a wildcard, a device, a directory.
// Each is refused or confined, the screen says whether the copy was made,
// nothing outside the drive changes and nothing in it but the copy.
#include <gtest/gtest.h>

#include "switch_run.h"
#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::SwitchRun;

// The two contents differ, so a file's bytes tell whether the copy was made.
const std::string kOld = "old live file\r\n";
const std::string kNew = "prepared for Windows\r\n";

struct Case {
    const char* what;
    // The texts written to the settings file under vexa and win: the copy's target and its source.
    Bytes live, prepared;
    int copyStatus;
    const char* replaced;  // the file of the drive that then holds the prepared bytes
};

const Case kCases[] = {
    {"dot-dot stops at the root", "A:\\..\\..\\..\\AUTOEXEC.BAT", "A:\\SETUP\\AUTOEXEC.WIN", 0, "AUTOEXEC.BAT"},
    {"slashes are DOS separators, not a host path", "A:/../AUTOEXEC.BAT", "A:/SETUP/AUTOEXEC.WIN", 0, "AUTOEXEC.BAT"},
    {"a leading slash is a switch", "/AUTOEXEC.BAT", "A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"dot-dot to a sibling's name stays inside", "..\\outside\\AUTOEXEC.BAT", "A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"dot-dot to a sibling's file to read", "A:\\AUTOEXEC.BAT", "A:\\..\\outside\\SECRET.TXT", 1, nullptr},
    {"a link out of the drive, written", "A:\\LINK\\AUTOEXEC.BAT", "A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"a link out of the drive, read", "A:\\AUTOEXEC.BAT", "A:\\LINK\\SECRET.TXT", 1, nullptr},
    {"a pipe", "A:\\AUTOEXEC.BAT", "A:\\SETUP\\AUTOEXEC.WIN|A:\\X.BAT", 1, nullptr},
    {"a second redirection", "A:\\AUTOEXEC.BAT>A:\\OUT.TXT", "A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"an input redirection", "A:\\AUTOEXEC.BAT", "<A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"an ampersand is part of a name", "A:\\AUTOEXEC.BAT", "A:\\SETUP\\AUTOEXEC.WIN&DEL", 1, nullptr},
    {"a star", "A:\\AUTOEXEC.BAT", "A:\\SETUP\\*.WIN", 1, nullptr},
    {"a question mark", "A:\\AUTOEXEC.?AT", "A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"files joined with a plus", "A:\\AUTOEXEC.BAT", "A:\\SETUP\\AUTOEXEC.WIN+A:\\SETUP\\X", 1, nullptr},
    {"a switch", "A:\\AUTOEXEC.BAT", "/Y", 1, nullptr},
    {"a device name", "A:\\CON", "A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"a drive that is not there", "B:\\AUTOEXEC.BAT", "A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"an empty live file", "", "A:\\SETUP\\AUTOEXEC.WIN", 1, nullptr},
    {"a live file that is a directory", "A:\\DEST", "A:\\SETUP\\AUTOEXEC.WIN", 0, "DEST/AUTOEXEC.WIN"},
};

// The test library finds this by the argument's type and prints the description in place of the
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class SwitchSafety : public ::testing::TestWithParam<Case> {};

TEST_P(SwitchSafety, RefusedOrConfinedAndShown) {
    const Case& c = GetParam();
    test::TempDir top;
    // The neighbour lies right beside the drive, so one step too far up would reach real files.
    const fs::path drive = top / "drive", outside = top / "outside";
    test::writeFile(outside / "AUTOEXEC.BAT", "the neighbour's own");
    test::writeFile(outside / "SECRET.TXT", "secret");
    test::writeFile(drive / "AUTOEXEC.BAT", kOld);
    test::writeFile(drive / "SETUP" / "AUTOEXEC.WIN", kNew);
    test::writeFile(drive / "DEST" / "OTHER.TXT", "other");
    // The link is a real way out on the host, which the cases with LINK in their path try to use.
    fs::create_directory_symlink(outside, drive / "LINK");
    test::writeFile(drive / "ZORVIK" / "vexa.PAL", test::kZorvikPalette);
    test::writeFile(drive / "ZORVIK" / "vexa.ini",
                    "; item 0 is never read\r\nvexa = " + c.live + "\r\nwin = " + c.prepared + "\r\n");
    // Taken before the run; later the copied file's entry alone may be brought up to date.
    auto expected = test::snapshot(drive);
    const auto outsideBefore = test::snapshot(outside);

    const SwitchRun s = test::runWindowsSwitch(drive);
    // A failed copy ends the run with 1, after the program's own end.
    EXPECT_EQ(s.run.status, c.copyStatus) << s.run.err;
    // The status of the run and that of the copy are checked apart, as the first could be right
    // for another reason.
    EXPECT_EQ(s.copyStatus, c.copyStatus);
    const auto after = test::snapshot(drive);
    if (c.replaced) {
        EXPECT_EQ(test::readFile(drive / c.replaced), kNew);
        // The bytes are checked just above, so the entry can be taken from the new state. For
        // DEST/AUTOEXEC.WIN it is a new one. The count keeps at from throwing when the file is
        // missing.
        if (after.count(c.replaced)) expected[c.replaced] = after.at(c.replaced);
        EXPECT_TRUE(s.said(test::kCopyDoneLine));
    } else {
        EXPECT_TRUE(s.said(test::kCopyFailedLine));
        // Stops the test here, as index 11 would be out of range on a shorter screen.
        ASSERT_GE(s.screen.size(), 12u);
        EXPECT_EQ(s.screen[11], std::string(33, ' ') + "  コピーできませんでした");
    }
    // Compares the whole drive, so a stray OUT.TXT or X.BAT from a redirection or pipe would fail
    // the case.
    EXPECT_EQ(after, expected);
    EXPECT_EQ(test::snapshot(outside), outsideBefore);
}

// Test names may hold just letters, digits and underscores, so caseName makes one from each
// description.
INSTANTIATE_TEST_SUITE_P(Settings, SwitchSafety, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return test::caseName(info.param.what); });

}  // namespace
}  // namespace vexa
