#include <gtest/gtest.h>
#include <pthread.h>

#include "flow/program.h"
#include "machine/program_end.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;

const std::string kLive = "@ECHO OFF\r\nPATH A:\\DOS\r\n";
const std::string kWin = "@ECHO OFF\r\nWIN\r\n";
const std::string kDos = "@ECHO OFF\r\nPROMPT $P$G\r\n";

// The worked-example disk: the data directory, the live file and both prepared ones.
struct Disk {
    TempDir drive;
    Disk() {
        test::writeZorvik(drive.path());
        test::writeFile(drive / "AUTOEXEC.BAT", kLive);
        test::writeFile(drive / "SETUP" / "AUTOEXEC.WIN", kWin);
        test::writeFile(drive / "SETUP" / "AUTOEXEC.DOS", kDos);
    }
    void settings(const std::string& ini) { test::writeFile(drive / "ZORVIK" / "vexa.ini", ini); }
    RunResult run(const std::string& script, bool trace = true) {
        return test::runHeadless(drive.path(), script, {"A:\\ZORVIK"}, {}, trace);
    }
    std::vector<std::string> text(const std::string& name) { return test::readLines(drive / name); }
    std::string dump(const std::string& name) { return (drive / name).string(); }
};

// The screens a run went through, told by the first cell each draws of its title.
std::vector<std::string> screens(const RunResult& r) {
    const std::pair<const char*, const char*> marks[] = {
        {"char 254 52 287E 0 8", "menu"},  {"char 230 82 287E 0 8", "windows"},   {"char 245 82 287E 0 8", "dos"},
        {"char 175 3 287E 0 8", "viewer"}, {"char 180 112 287E 0 8", "farewell"},
    };
    std::vector<std::string> out;
    for (const auto& line : r.trace)
        for (const auto& [mark, name] : marks)
            if (line == mark) out.push_back(name);
    return out;
}

// The program ended through its own end sequence: bell, pointer hidden,
// screen cleared (the run's status 1 when a copy had failed).
bool endedBySession(const RunResult& r, int status = 0) {
    const auto n = r.trace.size();
    return r.status == status && n >= 4 && r.trace[n - 4] == "beep" && r.trace[n - 3] == "mouse 2 0 0 0 -> 2 0 0 0" &&
           r.trace[n - 2] == "clear 0" && r.trace[n - 1] == "exit 0";
}

// The lines of `want` appear in the trace in this order (others may come between).
testing::AssertionResult inOrder(const RunResult& r, const std::vector<std::string>& want) {
    std::size_t at = 0;
    for (const auto& line : r.trace)
        if (at < want.size() && line == want[at]) ++at;
    if (at == want.size()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "missing, in order: " << want[at];
}

std::vector<std::string> withoutPointerReads(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const auto& line : trace)
        if (line.rfind("mouse 3 ", 0) != 0 && line.rfind("char ", 0) != 0) out.push_back(line);
    return out;
}

TEST(Tour, TypicalWindowsRunFromStartToEnd) {
    Disk disk;
    RunResult r = disk.run("poll\nmove 200 128\ndown\npoll\nup\ntext " + disk.dump("farewell.txt") + "\nshot " +
                           disk.dump("farewell.png") + "\npoll\nkey x\npoll\n");
    EXPECT_TRUE(endedBySession(r)) << r.err;
    EXPECT_EQ(screens(r), (std::vector<std::string>{"menu", "windows", "farewell"}));
    EXPECT_EQ(test::readFile(disk.drive / "AUTOEXEC.BAT"), kWin);
    // Two bells at every change of screen; one more before the copy.
    EXPECT_TRUE(inOrder(r, {"beep", "mouse 2 0 0 0 -> 2 0 0 0", "beep", "print 12 34 - \"  \"", "print 12 36 - \" 0 \"",
                            "print 12 40 nl \"% 終了\"", "print 12 36 - \" 99 \"", "beep",
                            "command copy A:\\SETUP\\AUTOEXEC.WIN A:\\AUTOEXEC.BAT > nul -> 0",
                            "print 12 37 nl \" 100% 終了\"", "beep", "clear 2", "key x", "beep", "clear 0", "exit 0"}));
    // The copy line names the live file, drawn from x 190 in the window body.
    EXPECT_TRUE(inOrder(r, {"char 190 140 2941 0 15", "char 198 140 293A 0 15"}));
    // The farewell screen cleared the count from the text screen.
    for (const auto& line : disk.text("farewell.txt")) EXPECT_EQ(line, "");
}

TEST(Tour, DosSwitchCopiesThePlainDosFile) {
    Disk disk;
    RunResult r = disk.run("key 2\npoll\nkey x\npoll\n");
    EXPECT_TRUE(endedBySession(r));
    EXPECT_EQ(screens(r), (std::vector<std::string>{"menu", "dos", "farewell"}));
    EXPECT_TRUE(inOrder(r, {"command copy A:\\SETUP\\AUTOEXEC.DOS A:\\AUTOEXEC.BAT > nul -> 0"}));
    EXPECT_EQ(test::readFile(disk.drive / "AUTOEXEC.BAT"), kDos);
}

// A front end that only counts the passes of the counting loops.
struct PassCounter : FrontEnd {
    long passes = 0;
    void poll(InputPort&, const ScreenView&) override { throw ProgramEnd{3}; }
    void pass(InputPort&, const ScreenView&) override { ++passes; }
    void bell() override {}
};

TEST(Switch, CountLineReadsAsTheMachineLeavesIt) {
    // The switch polls nothing on its way: run it alone on a machine and look
    // at the text screen as it hands over to the farewell screen.
    Disk disk;
    PassCounter counter;
    DriveTable drives;
    drives.mount('A', test::folderDrive(disk.drive.path()));
    Machine machine(MachineConfig{}, std::move(drives), blankGenerator(), counter);
    Program program(machine);
    program.settingsLines = {"", "vexa = A:\\AUTOEXEC.BAT", "win = A:\\SETUP\\AUTOEXEC.WIN"};
    program.settingsLines.resize(101);
    EXPECT_EQ(environmentSwitch(program, Environment::kWindows), Screen::kFarewell);
    EXPECT_EQ(machine.text().lineBytes(11).substr(33, 14), "    100% \x8fI\x97\xb9 ");
    EXPECT_EQ(test::readFile(disk.drive / "AUTOEXEC.BAT"), kWin);
    // 100 steps of 101 passes, then the closing pause of 2001: time is passes.
    EXPECT_EQ(counter.passes, 100 * 101 + 2001);
}

struct HitCase {
    int x, y;
    std::vector<std::string> screens;
};

void PrintTo(const HitCase& c, std::ostream* os) { *os << "press at " << c.x << "," << c.y; }

class MenuHits : public ::testing::TestWithParam<HitCase> {};

TEST_P(MenuHits, PressLeadsWhereItShould) {
    Disk disk;
    const auto& c = GetParam();
    RunResult r =
        disk.run("poll\nmove " + std::to_string(c.x) + " " + std::to_string(c.y) + "\ndown\npoll\nup\npoll 3\nquit\n");
    EXPECT_EQ(screens(r), c.screens) << c.x << "," << c.y;
}

const std::vector<std::string> kMenuOnly{"menu"};
const std::vector<std::string> kToFarewell{"menu", "farewell"};
const std::vector<std::string> kToWindows{"menu", "windows", "farewell"};
const std::vector<std::string> kToDos{"menu", "dos", "farewell"};
const std::vector<std::string> kToViewer{"menu", "viewer"};
const std::vector<std::string> kViewerAndBack{"menu", "viewer", "menu"};

INSTANTIATE_TEST_SUITE_P(Menu, MenuHits,
                         ::testing::Values(HitCase{162, 54, kToFarewell},
                                           HitCase{174, 66, kToFarewell},  // close box corners
                                           HitCase{175, 66, kMenuOnly}, HitCase{174, 67, kMenuOnly},
                                           HitCase{180, 90, kToFarewell}, HitCase{430, 106, kToFarewell},  // item 0
                                           HitCase{200, 110, kMenuOnly}, HitCase{200, 140, kMenuOnly},  // between items
                                           HitCase{180, 120, kToWindows}, HitCase{430, 136, kToWindows},
                                           HitCase{435, 100, kMenuOnly},  // past the items' right end
                                           HitCase{180, 150, kToDos}, HitCase{430, 166, kToDos},
                                           HitCase{160, 190, kToViewer}, HitCase{440, 210, kToViewer},
                                           HitCase{440, 211, kMenuOnly}, HitCase{159, 200, kMenuOnly}));

struct KeyCase {
    std::string key;
    std::vector<std::string> screens;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << "key " << c.key; }

class MenuKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(MenuKeys, KeyLeadsWhereItShould) {
    Disk disk;
    RunResult r = disk.run("key " + GetParam().key + "\npoll\npoll 3\nquit\n");
    EXPECT_EQ(screens(r), GetParam().screens) << GetParam().key;
}

INSTANTIATE_TEST_SUITE_P(Menu, MenuKeys,
                         ::testing::Values(KeyCase{"0", kToFarewell}, KeyCase{"esc", kToFarewell},
                                           KeyCase{"1", kToWindows}, KeyCase{"2", kToDos}, KeyCase{"3", kToViewer},
                                           KeyCase{"a", kToViewer}, KeyCase{"A", kToViewer}, KeyCase{"b", kMenuOnly},
                                           KeyCase{"enter", kMenuOnly}, KeyCase{"\\x31\\x32", kMenuOnly}));

TEST(Menu, PressBeatsAKeyInTheSamePassAndHeldButtonCountsOnArrival) {
    Disk disk;
    // The key "2" waits while the press on item 0 decides; the key is dropped
    // with the menu and never read.
    RunResult r = disk.run("move 200 100\ndown\nkey 2\npoll\nup\npoll\nquit\n");
    EXPECT_EQ(screens(r), kToFarewell);
    // Held down outside, then moved onto item 1: the switch opens there.
    Disk held;
    RunResult h = held.run("move 200 110\ndown\npoll\nmove 200 125\npoll\nup\npoll\nquit\n");
    EXPECT_EQ(screens(h), kToWindows);
}

TEST(Menu, PointerIsHeldInsideTheWindowAndRightButtonDoesNothing) {
    Disk disk;
    RunResult r = disk.run("move 0 0\nrdown\npoll\nrup\npoll\ndown\npoll\nup\npoll\nquit\n");
    // Held at the top-left corner (150, 50): inside no rectangle.
    EXPECT_EQ(screens(r), kMenuOnly);
    EXPECT_TRUE(inOrder(r, {"mouse 7 0 150 450 -> 7 0 150 450", "mouse 8 0 50 240 -> 8 0 50 240",
                            "mouse 3 0 0 0 -> 3 2 150 50", "mouse 3 0 0 0 -> 3 1 150 50"}));
}

TEST(Menu, DrawsItsWindowTextsAndButtonThenShowsThePointer) {
    Disk disk;
    RunResult r = disk.run("plane " + disk.dump("menu-plane.png") + "\nquit\n");
    const auto t = withoutPointerReads(r.trace);
    const auto firstShow = std::find(t.begin(), t.end(), "mouse 1 0 0 0 -> 1 0 0 0");
    ASSERT_NE(firstShow, t.end());
    EXPECT_EQ(*(firstShow + 1), "mouse 7 0 150 450 -> 7 0 150 450");
    EXPECT_TRUE(
        inOrder(r, {"char 254 52 287E 0 8", "char 262 52 3444 0 8", "char 180 90 2930 0 15", "char 180 120 2931 0 15",
                    "char 180 150 2932 0 15", "char 170 192 2933 0 8", "mouse 1 0 0 0 -> 1 0 0 0"}));
}

TEST(Farewell, EndsOnAnyKeyOrAPressInsideTheWindow) {
    struct Case {
        std::string action;
        bool ends;
    };
    const Case cases[] = {
        {"key esc", true},
        {"key 5", true},
        {"move 137 131\ndown", true},   // first row below the title bar
        {"move 137 130\ndown", false},  // title bar, below the close box
        {"move 137 125\ndown", false},
        {"move 200 120\ndown", false},  // title bar outside the close box
        {"move 132 115\ndown", true},   // the close box's rectangle
        {"move 143 124\ndown", true},
        {"move 144 120\ndown", false},  // edge of the drawn box
        {"move 137 114\ndown", false},
        {"move 420 250\ndown", true},    // right and bottom edge
        {"move 300 200\nrdown", false},  // the right button
    };
    for (const auto& c : cases) {
        Disk disk;
        RunResult r = disk.run("key 0\npoll\n" + c.action + "\npoll\nquit\n");
        EXPECT_EQ(endedBySession(r), c.ends) << c.action;
        EXPECT_EQ(screens(r), kToFarewell) << c.action;
    }
}

TEST(Farewell, KeyTypedDuringTheSwitchEndsOnTheFirstPass) {
    Disk disk;
    RunResult r = disk.run("key 1\nkey z\npoll\npoll\nquit\n");
    EXPECT_TRUE(endedBySession(r));
    EXPECT_TRUE(inOrder(r, {"key 1", "char 180 112 287E 0 8", "key z"}));
}

TEST(Farewell, LeavesTheMenuVisibleAroundItsWindow) {
    Disk disk;
    RunResult r = disk.run("key 0\npoll\nplane " + disk.dump("p.png") + "\nquit\n");
    ASSERT_EQ(r.status, 0);
    const auto plane = test::readPng(disk.drive / "p.png");
    ASSERT_EQ(plane.size(), 640u * 400u);
    auto at = [&](int x, int y) { return plane[static_cast<std::size_t>(y) * 640 + x]; };
    EXPECT_EQ(at(300, 60), 8);    // the menu's title bar, above the farewell window
    EXPECT_EQ(at(445, 150), 15);  // the menu's body, right of the farewell window's drop edge
    EXPECT_EQ(at(422, 200), 0);   // the farewell window's drop edge
    EXPECT_EQ(at(300, 240), 15);  // the farewell body over the menu's lower part
    EXPECT_EQ(at(120, 110), 0);   // its outline
}

// A viewer file of `count` items named by their index.
std::string items(int count, const std::string& prefix = "LINE") {
    std::string file;
    for (int i = 0; i < count; ++i) file += prefix + std::to_string(i) + "\r\n";
    return file;
}

// The entry shown on the page's first row (text row 4), from a text dump.
std::string firstRow(Disk& disk, const std::string& dump) { return disk.text(dump)[3]; }

TEST(Viewer, ScrollsToBothBoundsOfA30ItemFile) {
    Disk disk;
    test::writeFile(disk.drive / "AUTOEXEC.BAT", items(30));
    std::string script = "key 3\npoll\n";
    for (int i = 0; i < 25; ++i) script += "key 2\npoll\n";
    script += "text " + disk.dump("bottom.txt") + "\n";
    for (int i = 0; i < 25; ++i) script += "key 8\npoll\n";
    script += "text " + disk.dump("top.txt") + "\nquit\n";
    RunResult r = disk.run(script);
    EXPECT_EQ(firstRow(disk, "bottom.txt"), " LINE20");
    const auto bottom = disk.text("bottom.txt");
    EXPECT_EQ(bottom[12], " LINE29");
    EXPECT_EQ(bottom[13], "");
    EXPECT_EQ(firstRow(disk, "top.txt"), " LINE0");
    // Every key acted on sounds the bell, also when nothing moves.
    int bells = 0;
    for (const auto& line : r.trace) bells += line == "beep";
    EXPECT_EQ(bells, 1 + 50 + 1);  // the menu's, 50 keys, the viewer's opening
}

TEST(Viewer, ReadsAtMost101ItemsOfA120ItemFile) {
    Disk disk;
    test::writeFile(disk.drive / "AUTOEXEC.BAT", items(120));
    std::string script = "key 3\npoll\nmove 630 375\ndown\npoll 100\nup\n";
    script += "text " + disk.dump("bottom.txt") + "\nmove 630 50\ndown\npoll 100\nup\ntext " + disk.dump("top.txt") +
              "\nquit\n";
    RunResult r = disk.run(script);
    const auto bottom = disk.text("bottom.txt");
    EXPECT_EQ(bottom[3], " LINE91");
    EXPECT_EQ(bottom[12], " LINE100");
    EXPECT_EQ(bottom[13], "");
    EXPECT_EQ(firstRow(disk, "top.txt"), " LINE0");
    int opens = 0;
    for (const auto& line : r.trace) opens += line == "open A:\\AUTOEXEC.BAT";
    EXPECT_EQ(opens, 1);
}

TEST(Viewer, SmallAndEmptyFilesDoNotScroll) {
    for (const std::string& file : {items(10), std::string()}) {
        Disk disk;
        test::writeFile(disk.drive / "AUTOEXEC.BAT", file);
        RunResult r = disk.run("key 3\npoll\nkey 2\npoll\nkey 8\npoll\ntext " + disk.dump("v.txt") + "\nquit\n");
        EXPECT_EQ(firstRow(disk, "v.txt"), file.empty() ? "" : " LINE0");
        int clears = 0;
        for (const auto& line : r.trace) clears += line == "clear 2";
        EXPECT_EQ(clears, 0);
    }
}

TEST(Viewer, LongEntriesTakeUpToFourRows) {
    struct Case {
        std::size_t length;
        int rows;
    };
    for (const Case c :
         {Case{76, 1}, Case{77, 2}, Case{152, 2}, Case{153, 3}, Case{228, 3}, Case{229, 4}, Case{400, 4}}) {
        Disk disk;
        std::string entry;
        for (std::size_t i = 0; i < c.length; ++i) entry += static_cast<char>('A' + i % 26);
        test::writeFile(disk.drive / "AUTOEXEC.BAT", entry + "\r\nNEXT\r\n");
        disk.run("key 3\npoll\ntext " + disk.dump("v.txt") + "\nquit\n");
        const auto v = disk.text("v.txt");
        for (int row = 0; row < c.rows; ++row) EXPECT_EQ(v[3 + row], " " + entry.substr(76 * row, 76)) << c.length;
        EXPECT_EQ(v[3 + c.rows], " NEXT") << c.length;
    }
}

TEST(Viewer, PageEndsEarlyWhenTheFirstEntriesTakeExtraRows) {
    Disk disk;
    const std::string longEntry(80, 'L');
    std::string file = longEntry + "\r\n" + longEntry + "\r\n";
    file += items(30, "E");
    test::writeFile(disk.drive / "AUTOEXEC.BAT", file);
    disk.run("key 3\npoll\ntext " + disk.dump("v.txt") + "\nquit\n");
    const auto v = disk.text("v.txt");
    // Two extra rows among the first 16 entries: 16 entries, rows 4 to 21.
    EXPECT_EQ(v[20], " E13");
    EXPECT_EQ(v[21], "");
}

TEST(Viewer, NothingIsWrittenBelowTheLastRow) {
    Disk disk;
    // Seven entries of four rows push the page past row 25.
    std::string file;
    for (int i = 0; i < 7; ++i) file += std::string(300, static_cast<char>('a' + i)) + "\r\n";
    file += items(20, "T");
    test::writeFile(disk.drive / "AUTOEXEC.BAT", file);
    RunResult r = disk.run("key 3\npoll\ntext " + disk.dump("v.txt") + "\nquit\n");
    EXPECT_EQ(r.status, 0);
    const auto v = disk.text("v.txt");
    ASSERT_EQ(v.size(), 25u);
    EXPECT_EQ(v[3], " " + std::string(76, 'a'));  // nothing scrolled off the top
    // The sixth entry starts on row 24 and keeps two of its rows; the seventh
    // would start on row 28.
    EXPECT_EQ(v[23], " " + std::string(76, 'f'));
    EXPECT_EQ(v[24], " " + std::string(76, 'f'));
}

TEST(Viewer, CommasSplitAndATwoByteCharacterMaySpanTwoRows) {
    Disk disk;
    std::string split = std::string(75, 'x') + "\x8a\xc2" + "yy";
    test::writeFile(disk.drive / "AUTOEXEC.BAT", "PATH A:\\DOS,   A:\\BIN\r\n" + split + "\r\n");
    RunResult r = disk.run("key 3\npoll\nquit\n");
    EXPECT_TRUE(inOrder(r, {"print 4 2 nl \"PATH A:\\\\DOS\"", "print 5 2 nl \"A:\\\\BIN\"",
                            "print 6 2 nl \"" + std::string(75, 'x') + "\\x8A\"", "print 7 2 nl \"ﾂyy\""}));
}

TEST(Viewer, HitsAndKeysWithTheirEdges) {
    struct Case {
        std::string action;
        bool leaves;
        int scrolls;  // the page rewritten (clear 2)
    };
    const Case cases[] = {
        {"move 12 5\ndown", true, 0},
        {"move 24 16\ndown", true, 0},
        {"move 12 4\ndown", false, 0},  // the drawn box's top edge
        {"key esc", true, 0},
        {"move 623 368\ndown", false, 1},
        {"move 639 383\ndown", false, 1},
        {"move 630 384\ndown", false, 0},
        {"key 2", false, 1},
        {"key 2\npoll\nkey 8", false, 2},         // up again after one down
        {"move 630 50\ndown", false, 0},          // up at the top: nothing to do
        {"move 630 375\ndown\nkey 2", false, 2},  // a hit and a key act in one pass
        {"move 18 10\ndown\nkey 2", true, 0},     // the close box wins over a waiting key
    };
    for (const auto& c : cases) {
        Disk disk;
        test::writeFile(disk.drive / "AUTOEXEC.BAT", items(30));
        RunResult r = disk.run("key 3\npoll\n" + c.action + "\npoll\nup\npoll\nquit\n");
        const auto s = screens(r);
        EXPECT_EQ(s, c.leaves ? kViewerAndBack : kToViewer) << c.action;
        int clears = 0;
        for (const auto& line : r.trace) clears += line == "clear 2";
        EXPECT_EQ(clears, c.scrolls) << c.action;
    }
}

TEST(Viewer, MissingLiveFileIsError53) {
    Disk disk;
    std::filesystem::remove(disk.drive / "AUTOEXEC.BAT");
    RunResult r = disk.run("key 3\npoll\nquit\n");
    EXPECT_EQ(r.status, 53);
}

struct FailedCopy {
    const char* what;
    std::string settings;
    std::string said;  // the host's line on standard error; {} stands for the drive's folder
};

void PrintTo(const FailedCopy& c, std::ostream* os) { *os << c.what; }

class FailedCopies : public ::testing::TestWithParam<FailedCopy> {};

TEST_P(FailedCopies, AreReportedAndLeaveTheLiveFileAlone) {
    Disk disk;
    disk.settings(GetParam().settings);
    RunResult r = disk.run("key 1\npoll\ntext " + disk.dump("stop.txt") + "\npoll 3\nkey x\npoll\nkey y\npoll\n");
    EXPECT_TRUE(endedBySession(r, 1)) << GetParam().what << "\n" << r.err;
    std::string said = GetParam().said;
    if (const auto at = said.find("{}"); at != std::string::npos) said.replace(at, 2, disk.drive.path().string());
    EXPECT_EQ(r.err, said + "\n");
    EXPECT_EQ(test::readFile(disk.drive / "AUTOEXEC.BAT"), kLive) << GetParam().what;
    const auto stop = disk.text("stop.txt");
    EXPECT_EQ(stop[11], std::string(33, ' ') + "  コピーできませんでした") << GetParam().what;
    for (const auto& line : r.trace) EXPECT_EQ(line.find("100% "), std::string::npos);
    // Waiting: a key sounds the bell, then the closing pause and the farewell.
    EXPECT_TRUE(inOrder(r, {"key x", "beep", "char 180 112 287E 0 8", "key y"})) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Switch, FailedCopies,
    ::testing::Values(
        FailedCopy{"missing source", "; x\r\nvexa = A:\\AUTOEXEC.BAT\r\nwin = A:\\SETUP\\NONE.WIN\r\n",
                   "vexa: cannot copy A:\\SETUP\\NONE.WIN to A:\\AUTOEXEC.BAT: there is no file NONE.WIN in "
                   "A:\\SETUP (drive A: is the folder {})"},
        FailedCopy{"copy onto itself", "; x\r\nvexa = A:\\AUTOEXEC.BAT\r\nwin = a:\\autoexec.bat\r\n",
                   "vexa: cannot copy a:\\autoexec.bat to A:\\AUTOEXEC.BAT: the source and the destination are "
                   "the same file"},
        FailedCopy{"wildcards are refused", "; x\r\nvexa = A:\\AUTOEXEC.BAT\r\nwin = A:\\SETUP\\*.WIN\r\n",
                   "vexa: the command \"copy A:\\SETUP\\*.WIN A:\\AUTOEXEC.BAT > nul\" was refused: COPY takes "
                   "two plain file names and nothing else"},
        FailedCopy{"a pipe is refused", "; x\r\nvexa = A:\\AUTOEXEC.BAT\r\nwin = A:\\X|DEL\r\n",
                   "vexa: the command \"copy A:\\X|DEL A:\\AUTOEXEC.BAT > nul\" was refused: COPY takes two "
                   "plain file names and nothing else"},
        FailedCopy{"no win setting: an empty source", "; x\r\nvexa = A:\\AUTOEXEC.BAT\r\n",
                   "vexa: the command \"copy  A:\\AUTOEXEC.BAT > nul\" was refused: COPY takes two plain file "
                   "names and nothing else"}));

TEST(Switch, NoLiveFileSettingStillDrawsAndFailsTheCopy) {
    Disk disk;
    disk.settings("; x\r\nwin = A:\\SETUP\\AUTOEXEC.WIN\r\n");
    RunResult r = disk.run("key 1\npoll\nkey x\npoll\nkey y\npoll\n");
    EXPECT_TRUE(endedBySession(r, 1));
    EXPECT_TRUE(inOrder(r, {"char 190 140 287E 0 15", "command copy A:\\SETUP\\AUTOEXEC.WIN  > nul -> 1"}));
}

TEST(Switch, ControlByteInTheLiveFileNameIsError5BeforeTheCount) {
    Disk disk;
    disk.settings("; x\r\nvexa = A:\\AUTO\tEXEC.BAT\r\n");
    RunResult r = disk.run("key 1\npoll\n");
    EXPECT_EQ(r.status, 5);
    for (const auto& line : r.trace) EXPECT_NE(line.rfind("print 12", 0), 0u);
}

// Runs `body` on a thread with a small stack: a screen that called the next
// instead of handing over would overflow it long before the end.
template <typename F>
void onSmallStack(F body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    auto trampoline = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(Tour, MenuAndViewerBackAndForthThousandsOfTimes) {
    Disk disk;
    std::string script;
    for (int i = 0; i < 3000; ++i) script += i % 2 ? "key 3\npoll\nkey esc\npoll\n" : "key a\npoll\nclick 18 10\n";
    script += "key 0\npoll\nkey x\npoll\n";
    RunResult r;
    onSmallStack([&] { r = disk.run(script, false); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::readFile(disk.drive / "AUTOEXEC.BAT"), kLive);
}

}  // namespace
}  // namespace vexa
