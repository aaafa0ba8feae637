/*
 * Checks headless runs at three depths: the script parser by itself, a front end polled by hand
 * against a bare machine, and the built binary started in a scratch folder. A script becomes a
 * list of steps, and each poll of the front end carries out steps up to the next poll step. The
 * end of a run shows as a thrown ProgramEnd in process and as an exit status for the binary.
 */
#include <gtest/gtest.h>

#include "host/headless/input_script.h"
#include "machine/program_end.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;

TEST(InputScript, ParsesEveryLineKind) {
    std::istringstream in(
        "# a comment\n\nmove 10 20\ndown\nup\nrdown\nrup\nkey a\nkey #\nkey esc\nkey enter\nkey space\n"
        "key \\x82\\xa0\npoll\npoll 5  # five\nclick 1 2\nshot s.png\nplane p.png\ntext t.txt\nquit\n");
    std::string error;
    const auto steps = parseInputScript(in, error);
    ASSERT_EQ(error, "");
    // The comment and the blank line give no step. Seventeen commands give one step each and click
    // gives five: 17 + 5 = 22.
    ASSERT_EQ(steps.size(), 22u);
    EXPECT_EQ(steps[5].key, "a");
    // A # right after key is the key itself, while the one after poll 5 starts a comment.
    EXPECT_EQ(steps[6].key, "#");
    EXPECT_EQ(steps[7].key, "\x1b");
    EXPECT_EQ(steps[8].key, "\r");
    EXPECT_EQ(steps[9].key, " ");
    // The script spells this key as two backslash escapes; they become two raw bytes in one step.
    EXPECT_EQ(steps[10].key, "\x82\xa0");
    EXPECT_EQ(steps[12].count, 5);
    // click: move, down, poll, up, poll
    EXPECT_EQ(steps[13].kind, ScriptStep::kMove);
    EXPECT_EQ(steps[14].kind, ScriptStep::kDown);
    EXPECT_EQ(steps[15].kind, ScriptStep::kPoll);
    EXPECT_EQ(steps[16].kind, ScriptStep::kUp);
    EXPECT_EQ(steps[17].kind, ScriptStep::kPoll);
    EXPECT_EQ(steps[18].file, "s.png");
}

TEST(InputScript, RefusesBadLinesNamingThem) {
    for (const char* bad :
         {"move 1\n", "jump\n", "key ab\n", "key \\x8\n", "poll -1\n", "shot\n", "down now\n", "move a b\n"}) {
        std::istringstream in(std::string("poll\n") + bad);
        std::string error;
        parseInputScript(in, error);
        EXPECT_NE(error.find("line 2"), std::string::npos) << bad;
    }
}

TEST(Headless, ScriptEndingWhileTheProgramWaitsIsStatus3) {
    TempDir drive;
    test::writeZorvik(drive.path());
    // The machine's own menu-less run still polls nothing before its end, so
    // drive the poll directly through a mouse read.
    test::BareMachine bare(drive.path());
    try {
        // This has to throw from the poll inside it, since the script has no step left; returning
        // at all is the failure.
        bare.machine->mouseDriverCall({3, 0, 0, 0});
        ADD_FAILURE();
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 3);
    }
    EXPECT_EQ(bare.err.str(), "vexa: input script ended\n");
}

TEST(Headless, PollsPassAsTheScriptSays) {
    std::istringstream in("move 100 50\ndown\npoll 2\nup\nkey x\npoll\nquit\n");
    std::string error;
    test::BareMachine bare;
    // The steps spread over four polls: move, down and the first pass of poll 2; its second pass;
    // up, key x and poll; then quit.
    HeadlessFrontEnd frontEnd(parseInputScript(in, error), bare.err);
    Machine& m = *bare.machine;
    frontEnd.poll(m.input(), m.screen());
    EXPECT_EQ(m.mouse().x(), 100);
    EXPECT_TRUE(m.mouse().leftDown());
    frontEnd.poll(m.input(), m.screen());  // the second of the two polls: nothing new
    EXPECT_TRUE(m.mouse().leftDown());
    EXPECT_EQ(m.pollKey(), "");
    frontEnd.poll(m.input(), m.screen());
    EXPECT_FALSE(m.mouse().leftDown());
    EXPECT_EQ(m.pollKey(), "x");
    try {
        frontEnd.poll(m.input(), m.screen());
        ADD_FAILURE() << "quit did not end the run";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, 0);
    }
}

TEST(Options, BadOptionsAreOneLineAndStatus2) {
    TempDir work;
    const std::vector<std::vector<std::string>> cases{
        {"--frobnicate"},
        {"--drive", "A=" + (work / "missing").string(), "--headless"},
        {"--drive", "1=" + work.path().string(), "--headless"},
        {"--current-drive", "Q", "--headless"},
        {"--headless", "--input", (work / "none.txt").string(), "X"},
        {"--pass-us", "-3"},
        {"--language", "fr"},
        {"--language", "JA"},
    };
    for (const auto& args : cases) {
        RunResult r = test::runBinary(args, work.path());
        EXPECT_EQ(r.status, 2) << args[0];
        // Exactly one newline means that no usage text follows the message.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST(Options, HelpAndVersionExitZero) {
    TempDir work;
    RunResult help = test::runBinary({"--help"}, work.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--drive"), std::string::npos);
    RunResult version = test::runBinary({"--version"}, work.path());
    EXPECT_EQ(version.status, 0);
    // A backward search from position 0 can match nowhere but at the start, so this is a prefix
    // test.
    EXPECT_EQ(version.out.rfind("vexa ", 0), 0u);
}

TEST(Binary, BannerGoesToStandardOutputAndDefaultDriveIsTheCurrentDirectory) {
    TempDir work;
    test::writeZorvik(work.path());
    RunResult banner = test::runBinary({"--headless"}, work.path());
    EXPECT_EQ(banner.status, 0);
    EXPECT_NE(banner.out.find("起動環境セットアップ"), std::string::npos);
    // /dev/null serves as an empty script. A poll would end such a run with status 3, so 68 shows
    // that the missing mouse is reported before that.
    RunResult noMouse =
        test::runBinary({"--headless", "--input", "/dev/null", "--no-mouse", "A:\\ZORVIK"}, work.path());
    EXPECT_EQ(noMouse.status, 68);
    EXPECT_NE(noMouse.err.find("デバイスが準備されていません(ERR=68)"), std::string::npos);
    RunResult wrong = test::runBinary({"--headless", "--input", "/dev/null", "A:\\NOWHERE"}, work.path());
    EXPECT_EQ(wrong.status, 53);
}

TEST(Binary, JapaneseTailMatchesItsHostTwin) {
    TempDir work;
    test::writeFile(work / "設定" / "vexa.PAL", test::kZorvikPalette);
    RunResult r = test::runHeadless(work.path(), "", {"A:\\設定"});
    // The palette is found by its Shift-JIS name; the settings file is missing.
    EXPECT_EQ(r.status, 53);
    EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "open A:\\設定\\vexa.ini"), r.trace.end());
    // The palette was loaded from the folder even though the run then ended with 53.
    EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "palette 15 4095"), r.trace.end());
}

TEST(Dumps, WriteTheThreeFilesAtTheEnd) {
    TempDir work;
    RunResult r = test::runHeadless(work.path(), "", {}, {"--dump-at-end", (work / "end").string()});
    EXPECT_EQ(r.status, 0);
    const std::string shot = test::readFile(work / "end.png");
    const std::string plane = test::readFile(work / "end-plane.png");
    // Byte 25, the colour type, is the highest one read from the shot below, so it needs at least
    // 26 bytes.
    ASSERT_GE(shot.size(), 26u);
    EXPECT_EQ(shot.substr(1, 3), "PNG");
    // IHDR: 640 x 400, 8 bits; RGB for the shot, palette for the plane.
    EXPECT_EQ(shot.substr(16, 8), std::string("\x00\x00\x02\x80\x00\x00\x01\x90", 8));
    EXPECT_EQ(shot[25], 2);
    EXPECT_EQ(plane[25], 3);
    EXPECT_EQ(test::readLines(work / "end.txt").size(), 25u);
}

}  // namespace
}  // namespace vexa
