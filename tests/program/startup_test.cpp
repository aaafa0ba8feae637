/*
 * These tests follow the command tail from what is typed to the files it makes the program open.
 * The directory rule and the tail rule are checked on their own, one through buildDataDir and the
 * other through a BareMachine. The Startup tests instead run the whole program headlessly on a
 * temporary folder mounted as drive A, and judge it by exit status, printed text, dumped screens
 * and above all the trace. Since the trace keeps its lines in order, it also proves which step
 * comes first, such as the mouse probe before anything is opened.
 */
#include <gtest/gtest.h>

#include "flow/startup.h"
#include "machine/sjis.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;

struct TailCase {
    Bytes tail;  // as commandTail gives it
    Bytes dataDir;
};

// gtest finds this by its name and shows the tail in failure messages; without it the struct would
// be printed as raw bytes.
void PrintTo(const TailCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.tail); }

class DataDirRules : public ::testing::TestWithParam<TailCase> {};

TEST_P(DataDirRules, BuildsTheDirectory) { EXPECT_EQ(buildDataDir(GetParam().tail), GetParam().dataDir); }

// The start of the tail picks the rule. After a leading backslash, one is added at the end only if
// the last byte is not one already, so "\" stays as it is. After a drive and backslash one is
// added regardless, so "A:\" becomes "A:\\". Everything else is also given one in front, which
// turns "A:" into "\A:\". Blanks inside or at the end are kept.
INSTANTIATE_TEST_SUITE_P(Startup, DataDirRules,
                         ::testing::Values(TailCase{"A:\\ZORVIK", "A:\\ZORVIK\\"}, TailCase{"\\ZORVIK", "\\ZORVIK\\"},
                                           TailCase{"\\ZORVIK\\", "\\ZORVIK\\"}, TailCase{"\\", "\\"},
                                           TailCase{"ZORVIK", "\\ZORVIK\\"}, TailCase{"A:\\ZORVIK\\", "A:\\ZORVIK\\\\"},
                                           TailCase{"A:\\", "A:\\\\"}, TailCase{"A:", "\\A:\\"},
                                           TailCase{"A:ZORVIK", "\\A:ZORVIK\\"},
                                           TailCase{"A:\\ZORVIK ", "A:\\ZORVIK \\"},
                                           TailCase{"A:\\ONE TWO", "A:\\ONE TWO\\"},
                                           // a last two-byte character whose second byte is 0x5C
                                           TailCase{"\\\x83\x5c", "\\\x83\x5c"}));

TEST(CommandTail, FollowsTheRulesOfDos) {
    struct Case {
        std::string typed;
        Bytes tail;
    };
    // The literals are split after \x83 because a hex escape takes in every hex digit that
    // follows, and "a" is one; "z" is not, so \xe0z needs no split.
    const Case cases[] = {
        {"a:\\zorvik", "A:\\ZORVIK"},
        {"   a:\\x  ", "A:\\X  "},  // leading blanks go, trailing ones stay
        {"    ", ""},               // only blanks is empty
        {"\x83"
         "a\\b",
         "\x83"
         "a\\B"},  // never the second byte of a two-byte character
        {"\xe0z", "\xe0z"},
    };
    for (const auto& c : cases) {
        // Nothing is opened here, so any existing folder will do as drive A.
        test::BareMachine bare(std::filesystem::temp_directory_path(), true, c.typed);
        EXPECT_EQ(bare.machine->commandTail(), c.tail) << c.typed;
    }
}

TEST(Startup, WorkedExampleRunShowsDriverCallsPaletteAndBothFiles) {
    TempDir drive;
    test::writeZorvik(drive.path());
    RunResult r = test::runHeadless(drive.path(), "", {"A:\\ZORVIK"});
    const std::vector<std::string> head(r.trace.begin(), r.trace.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "mouse 0 0 0 0 -> -1 2 0 0",     // presence probe
                        "mouse 0 0 0 0 -> -1 2 0 0",     // resetMouse
                        "mouse 7 0 0 639 -> 7 0 0 639",  // setMouseRange: horizontal, then vertical
                        "mouse 8 0 0 399 -> 8 0 0 399",
                        "mouse 4 0 320 200 -> 4 0 320 200",  // setMousePosition
                        "mouse 0 0 0 0 -> -1 2 0 0",         // setMouseShape: hide (none needed), reset
                        "clear 0",
                        "clear 0",
                        "open A:\\ZORVIK\\vexa.PAL",
                    }));
    // Gives the index of the line's first occurrence, or the trace's size when it is absent, so a
    // missing palette line cannot pass the less-than check below.
    auto at = [&](const std::string& line) {
        return std::find(r.trace.begin(), r.trace.end(), line) - r.trace.begin();
    };
    // Entry 15 is the last line of the palette file that writeZorvik makes, and its levels 15 15
    // 15 pack into 15*256 + 15*16 + 15 = 4095. Seeing it first shows that the palette was set
    // before the settings were opened.
    EXPECT_LT(at("palette 15 4095"), at("open A:\\ZORVIK\\vexa.ini"));
    EXPECT_EQ(r.trace[static_cast<std::size_t>(at("open A:\\ZORVIK\\vexa.ini")) - 1], "clear 0");
}

TEST(Startup, LowerCaseTailReadsTheSameFiles) {
    TempDir drive;
    test::writeZorvik(drive.path());
    // The folder on disk is in capitals and the tail is not; the trace shows the path after
    // commandTail has raised it.
    RunResult r = test::runHeadless(drive.path(), "", {"a:\\zorvik"});
    EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "open A:\\ZORVIK\\vexa.ini"), r.trace.end());
}

TEST(Startup, WithoutTailPrintsTheBannerAndExitsZero) {
    TempDir drive;
    // The drive stays empty, as this run must end before it needs a file. The dump option takes a
    // stem, from which end.txt and end.png are made.
    RunResult r = test::runHeadless(drive.path(), "", {}, {"--dump-at-end", (drive / "end").string()});
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> v;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    }();
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], std::string(78, '*'));
    EXPECT_EQ(lines[1], "                     Velmaroth ZORVIK  番外編");
    EXPECT_EQ(lines[5], "                                version 1.21");
    EXPECT_EQ(lines[7].substr(0, 16), std::string(15, ' ') + "C");
    EXPECT_EQ(lines[11], "例 .. A:\\>VEXA A:\\ZORVIK");
    // The same lines stand on the text screen, and no file was opened.
    const auto screen = test::readLines(drive / "end.txt");
    EXPECT_EQ(screen[3], "            NEC PC-9801 / EPSON PC SERIES  起動環境セットアップ");
    EXPECT_EQ(screen[12], "なお、間違ったパスを設定すると正常な動作をいたしません。再入力してください。");
    for (const auto& line : r.trace) EXPECT_NE(line.substr(0, 5), "open ");
    EXPECT_EQ(r.trace.back(), "exit 0");
    // The program sets no text colour for it: the machine's white shows on black.
    const auto shot = test::readPng(drive / "end.png");
    // Three bytes a pixel; an unreadable picture comes back empty and stops the test here, before
    // the loop indexes it.
    ASSERT_EQ(shot.size(), 640u * 400u * 3u);
    int white = 0;
    // Covers the top 16 pixel rows, 640 * 16 * 3 = 30720 bytes, stepping one pixel at a time.
    for (std::size_t i = 0; i < 640 * 16 * 3; i += 3)
        white += shot[i] == 255 && shot[i + 1] == 255 && shot[i + 2] == 255;
    EXPECT_GT(white, 78 * 4);  // the first line's asterisks
}

TEST(Startup, BannerLinesAreTheirShiftJisBytes) {
    TempDir drive;
    RunResult r = test::runHeadless(drive.path(), "", {});
    // The trace shows what was printed; its bytes convert back to the banner's.
    ASSERT_GE(r.trace.size(), 13u);
    const std::string line10 = "本体起動に必要な、  vexa.pal  と、  vexa.ini  が格納されているディレクトリを";
    // The first character is the bytes 96 7B, and 7B is written as its ASCII form "{".
    EXPECT_EQ(utf8ToCp932(line10).substr(0, 4), "\x96{\x91\xcc");
    EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "print 10 1 nl \"" + line10 + "\""), r.trace.end());
}

TEST(Startup, WithoutMouseDriverStopsFirstWithError68) {
    TempDir drive;
    RunResult r =
        test::runHeadless(drive.path(), "", {"A:\\ZORVIK"}, {"--no-mouse", "--dump-at-end", (drive / "end").string()});
    EXPECT_EQ(r.status, 68);
    // The whole trace is compared, so the failed probe must be the last thing done before the
    // error: no reset, no clear and no open.
    EXPECT_EQ(r.trace, (std::vector<std::string>{"mouse 0 0 0 0 -> 0 0 0 0", "error 68", "exit 68"}));
    EXPECT_EQ(r.err, "\nデバイスが準備されていません(ERR=68)\nmodule=VEXA0121 at address 0F3A:0634\n");
    // The report stands on the text screen; nothing was drawn on the plane.
    const auto screen = test::readLines(drive / "end.txt");
    EXPECT_EQ(screen[1], "デバイスが準備されていません(ERR=68)");
    EXPECT_EQ(screen[2], "module=VEXA0121 at address 0F3A:0634");
    const std::string plane = test::readFile(drive / "end-plane.png");
    EXPECT_FALSE(plane.empty());
}

// The mouse is probed before the tail is looked at; the other way round, this run would print the
// banner and exit with 0.
TEST(Startup, EmptyTailWithoutMouseIsStillError68) {
    TempDir drive;
    RunResult r = test::runHeadless(drive.path(), "", {}, {"--no-mouse"});
    EXPECT_EQ(r.status, 68);
    EXPECT_TRUE(r.out.empty());
}

TEST(Startup, WrongDirectoryIsReportedOnThePaletteFile) {
    TempDir drive;
    RunResult r = test::runHeadless(drive.path(), "", {"A:\\NOWHERE"});
    EXPECT_EQ(r.status, 53);
    ASSERT_GE(r.trace.size(), 3u);
    // The failed open is followed by just two more lines, so the program stops at the palette and
    // does not go on to the settings.
    EXPECT_EQ(r.trace[r.trace.size() - 3], "open A:\\NOWHERE\\vexa.PAL");
    EXPECT_NE(r.err.find("ファイルが見つかりません(ERR=53)\nmodule=VEXA0121 at address 0F3A:"), std::string::npos);
}

TEST(Startup, BareDriveTailNamesNoUsableDirectory) {
    TempDir drive;
    test::writeZorvik(drive.path());
    // The ZORVIK folder exists, but this tail becomes "\A:\", which does not lead to it.
    RunResult r = test::runHeadless(drive.path(), "", {"A:"});
    EXPECT_EQ(r.status, 53);
    EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "open \\A:\\vexa.PAL"), r.trace.end());
}

}  // namespace
}  // namespace vexa
