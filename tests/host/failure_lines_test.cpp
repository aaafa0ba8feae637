// The host's line on standard error beside the program's own report: for a
// file the program could not open (run-time error 53) and for a copy that
// failed, in DOS paths, with where the drive lies and why.
#include <gtest/gtest.h>

#include "switch_run.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;
namespace fs = std::filesystem;

// Puts dir in place of each {}, searching from the start again after every replacement until none
// is left; dir itself must therefore hold no {}, or the loop would not end. The text is taken by
// value, so the table's entry keeps its placeholder.
std::string filled(std::string text, const std::string& dir) {
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;) text.replace(at, 2, dir);
    return text;
}

// The line comes without its newline. Where there is none, find gives npos and substr returns the
// whole text, so empty output stays empty.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(FailureLines, Error53NamesThePathAndWhatIsMissing) {
    struct Case {
        const char* what;
        std::vector<std::string> tail;
        // Run on the drive's folder once it is filled and before the program starts; left empty
        // where the files are to stay as written.
        std::function<void(const fs::path&)> change;
        std::string script;
        std::string said;  // {} stands for the drive's folder
    };
    // The path is reported as the program asked for it, the reason as it was resolved: the tail
    // WRONG gives \WRONG\vexa.PAL without a letter, yet the missing folder is A:\WRONG. Only the
    // last case needs a script, because there startup succeeds and AUTOEXEC.BAT is missed only
    // after key 3.
    const Case cases[] = {
        {"a wrong data folder",
         {"A:\\WRONG"},
         {},
         "",
         "vexa: cannot open A:\\WRONG\\vexa.PAL: there is no folder A:\\WRONG (drive A: is the folder {})"},
        {"a relative tail, on the current drive",
         {"WRONG"},
         {},
         "",
         "vexa: cannot open \\WRONG\\vexa.PAL: there is no folder A:\\WRONG (drive A: is the folder {})"},
        {"no settings file",
         {"A:\\ZORVIK"},
         [](const fs::path& d) { fs::remove(d / "ZORVIK" / "vexa.ini"); },
         "",
         "vexa: cannot open A:\\ZORVIK\\vexa.ini: there is no file vexa.ini in A:\\ZORVIK (drive A: is the folder "
         "{})"},
        {"the data folder is a file",
         {"A:\\AUTOEXEC.BAT"},
         {},
         "",
         "vexa: cannot open A:\\AUTOEXEC.BAT\\vexa.PAL: it is not a folder: A:\\AUTOEXEC.BAT (drive A: is the "
         "folder {})"},
        {"the tail's backslash taken by the shell",
         {"A:ZORVIK"},
         {},
         "",
         "vexa: cannot open \\A:ZORVIK\\vexa.PAL: a DOS path holds no colon past its drive letter (a tail typed "
         "as A:\\ZORVIK without quotes loses its backslash to the shell: quote it, 'A:\\ZORVIK')"},
        {"the hint names the folder typed",
         {"a:GAMECFG"},
         {},
         "",
         "vexa: cannot open \\A:GAMECFG\\vexa.PAL: a DOS path holds no colon past its drive letter (a tail typed "
         "as A:\\GAMECFG without quotes loses its backslash to the shell: quote it, 'A:\\GAMECFG')"},
        {"a drive that is not there",
         {"B:\\ZORVIK"},
         {},
         "",
         "vexa: cannot open B:\\ZORVIK\\vexa.PAL: there is no drive B: (the drives are A:)"},
        {"no startup file for the viewer",
         {"A:\\ZORVIK"},
         [](const fs::path& d) { fs::remove(d / "AUTOEXEC.BAT"); },
         "key 3\npoll\n",
         "vexa: cannot open A:\\AUTOEXEC.BAT: there is no file AUTOEXEC.BAT in A:\\ (drive A: is the folder {})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, since some cases delete files from it.
        TempDir drive;
        test::writeZorvik(drive.path());
        test::writeFile(drive / "AUTOEXEC.BAT", "ECHO OFF\r\n");
        // Calling an empty std::function throws, hence the test first.
        if (c.change) c.change(drive.path());
        const RunResult r = test::runHeadless(drive.path(), c.script, c.tail);
        EXPECT_EQ(r.status, 53);
        // Only the first line is compared; anything printed after it is left open here.
        EXPECT_EQ(firstLine(r.err), filled(c.said, drive.path().string()));
    }
}

TEST(FailureLines, FailedCopiesInAFolderSayWhyAndEndWith1) {
    struct Case {
        const char* what;
        // Used twice: as the copy's target in vexa.ini and as the name after "to" in the expected
        // line.
        std::string live;
        std::function<void(const fs::path&)> change;
        std::string said;  // after "vexa: cannot copy A:\SETUP\AUTOEXEC.WIN to LIVE: "
    };
    // Setting owner_read alone replaces all the permission bits, so no write bit is left for
    // anyone, which is what the first case's message says.
    const Case cases[] = {
        {"a live file nobody may write", "A:\\AUTOEXEC.BAT",
         [](const fs::path& d) { fs::permissions(d / "AUTOEXEC.BAT", fs::perms::owner_read); },
         "A:\\AUTOEXEC.BAT: it is read-only (no write permission for anyone) (drive A: is the folder {})"},
        {"a live file in a missing folder",
         "A:\\NONE\\AUTOEXEC.BAT",
         {},
         "A:\\NONE\\AUTOEXEC.BAT: its folder does not exist (drive A: is the folder {})"},
        {"a live folder that is not there",
         "A:\\NONE\\",
         {},
         "there is no folder A:\\NONE (drive A: is the folder {})"},
        {"a live file on a drive that is not there",
         "B:\\AUTOEXEC.BAT",
         {},
         "there is no drive B: (the drives are A:)"},
        {"a live file on a drive that is no letter",
         "1:\\AUTOEXEC.BAT",
         {},
         "there is no drive 1: (the drives are A:)"},
        {"a prepared file that is a folder", "A:\\AUTOEXEC.BAT",
         [](const fs::path& d) {
             // The file has to go first, because a directory cannot be created over it.
             fs::remove(d / "SETUP" / "AUTOEXEC.WIN");
             fs::create_directory(d / "SETUP" / "AUTOEXEC.WIN");
         },
         "it is a folder, not a file (drive A: is the folder {})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir drive;
        test::writeFile(drive / "AUTOEXEC.BAT", "ECHO OFF\r\n");
        test::writeFile(drive / "SETUP" / "AUTOEXEC.WIN", "WIN\r\n");
        test::writeFile(drive / "ZORVIK" / "vexa.PAL", test::kZorvikPalette);
        // With live as B:\AUTOEXEC.BAT this writes "vexa = B:\AUTOEXEC.BAT", and the expected line
        // becomes "vexa: cannot copy A:\SETUP\AUTOEXEC.WIN to B:\AUTOEXEC.BAT: there is no drive
        // B: (the drives are A:)".
        test::writeFile(drive / "ZORVIK" / "vexa.ini",
                        "; x\r\nvexa = " + c.live + "\r\nwin = A:\\SETUP\\AUTOEXEC.WIN\r\n");
        if (c.change) c.change(drive.path());
        // Taken after the case's own change, so that the comparison at the end sees only what the
        // run did: a failed copy must leave the folder as it was.
        const auto before = test::snapshot(drive.path());
        const test::SwitchRun s = test::runWindowsSwitch(drive.path());
        EXPECT_EQ(s.copyStatus, 1);
        EXPECT_EQ(s.run.status, 1);
        // All of standard error is compared, final newline included, so a second line would fail
        // the case.
        EXPECT_EQ(s.run.err, filled("vexa: cannot copy A:\\SETUP\\AUTOEXEC.WIN to " + c.live + ": " + c.said + "\n",
                                    drive.path().string()));
        EXPECT_TRUE(s.said(test::kCopyFailedLine));
        // The two codes differ here: the process ends with 1 for the failed copy, while the
        // program itself exits with 0.
        EXPECT_EQ(s.run.trace.back(), "exit 0") << "the program's own code stays in the trace";
        EXPECT_EQ(test::snapshot(drive.path()), before);
    }
}

// Here the script goes on after the failed copy and ends with quit, and the status is 0, where the
// switch runs above end with 1.
TEST(FailureLines, AFailedCopyThenAClosedWindowIsStill0) {
    TempDir drive;
    test::writeZorvik(drive.path());
    test::writeFile(drive / "AUTOEXEC.BAT", "ECHO OFF\r\n");
    const RunResult r = test::runHeadless(drive.path(), "key 1\npoll\nquit\n", {"A:\\ZORVIK"});
    // Shows that the copy did fail; without this, status 0 would prove nothing. The reason given
    // is not checked.
    EXPECT_NE(r.err.find("vexa: cannot copy"), std::string::npos);
    EXPECT_EQ(r.status, 0);
}

}  // namespace
}  // namespace vexa
