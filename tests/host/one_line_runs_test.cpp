// One-line runs and the way back: --switch is the user's own run, --dry-run
// writes nothing and shows what would change, --backup keeps the old bytes.
#include <gtest/gtest.h>

#include <regex>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/mtools.h"
#include "machine/dos/command_interpreter.h"
#include "machine/dos/text_diff.h"
#include "machine/posix/folder_drive.h"
#include "machine/sjis.h"
#include "switch_run.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;
using namespace test::img;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

const fs::path kDemoDisk = fs::path(VEXA_SOURCE_DIR) / "examples" / "disk";

// The demo disk, copied; with `brokenPrepared` its prepared files are gone,
// so that every switch fails.
fs::path demoCopy(const TempDir& dir, bool brokenPrepared = false) {
    const fs::path disk = dir / "disk";
    fs::copy(kDemoDisk, disk, fs::copy_options::recursive);
    if (brokenPrepared) fs::remove_all(disk / "SETUP");
    return disk;
}

RunResult oneLine(const fs::path& drive, const std::vector<std::string>& more, const fs::path& trace) {
    std::vector<std::string> args{"--drive", "A=" + drive.string(), "--trace", trace.string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("A:\\ZORVIK");
    RunResult r = test::runBinary(args, drive.parent_path());
    r.trace = test::readLines(trace);
    return r;
}

TEST(OneLineRuns, TheSwitchIsTheUsersOwnRun) {
    struct Case {
        const char* what;
        const char* environment;
        const char* key;
        bool fails;
    };
    const Case cases[] = {
        {"windows", "windows", "1", false},
        {"dos", "dos", "2", false},
        {"windows, its copy failing", "windows", "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir byHand, oneLined;
        const fs::path handDisk = demoCopy(byHand, c.fails), lineDisk = demoCopy(oneLined, c.fails);
        // A user's keys: the item, a key after a failed copy, a key at the farewell screen.
        const std::string keys =
            std::string("key ") + c.key + "\npoll\n" + (c.fails ? "key enter\npoll\n" : "") + "key enter\npoll\n";
        const RunResult hand = test::runHeadless(handDisk, keys, {"A:\\ZORVIK"});
        const RunResult line = oneLine(lineDisk, {"--switch", c.environment}, oneLined / "trace.txt");
        EXPECT_EQ(line.status, c.fails ? 1 : 0) << line.err;
        EXPECT_EQ(line.status, hand.status);
        EXPECT_EQ(line.trace, hand.trace);
        EXPECT_EQ(line.trace.back(), "exit 0");
        EXPECT_EQ(test::snapshot(lineDisk), test::snapshot(handDisk));
        EXPECT_EQ(line.err.empty(), !c.fails) << line.err;
    }
}

TEST(OneLineRuns, ADryRunChangesNoByteAndShowsTheDiff) {
    TempDir dir;
    const fs::path disk = demoCopy(dir);
    const auto before = test::snapshot(disk);
    const RunResult dry = oneLine(disk, {"--switch", "windows", "--dry-run"}, dir / "dry.txt");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(test::snapshot(disk), before);
    // The screens ran as for a copy that was made.
    TempDir real;
    const RunResult made = oneLine(demoCopy(real), {"--switch", "windows"}, real / "made.txt");
    EXPECT_EQ(dry.trace, made.trace);

    const std::string live = test::readFile(disk / "AUTOEXEC.BAT");
    const std::string prepared = test::readFile(disk / "SETUP" / "AUTOEXEC.WIN");
    const std::string header = "would replace A:\\AUTOEXEC.BAT (" + std::to_string(live.size()) +
                               " bytes) with A:\\SETUP\\AUTOEXEC.WIN (" + std::to_string(prepared.size()) + " bytes)\n";
    ASSERT_EQ(dry.out.substr(0, header.size()), header);
    // The diff is diff's own, of the texts in UTF-8 without their CRs.
    test::writeFile(dir / "old.txt", cp932ToUtf8(live));
    test::writeFile(dir / "new.txt", cp932ToUtf8(prepared));
    const Shell diff = sh("diff -u --strip-trailing-cr --label 'A:\\AUTOEXEC.BAT' --label 'A:\\SETUP\\AUTOEXEC.WIN' '" +
                          (dir / "old.txt").string() + "' '" + (dir / "new.txt").string() + "'");
    EXPECT_EQ(dry.out.substr(header.size()), diff.out);
    EXPECT_NE(dry.out.find("-ECHO 起動しました。\n"), std::string::npos) << "Shift-JIS shown as UTF-8";
}

TEST(OneLineRuns, ADryRunOnAnImageChangesNoByte) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "demo.fdi";
    writeFile(image, fdi(holding(dir.path(), floppyVolume(dir.path()), kDemoDisk)));
    // A new live file too: "would create".
    mtools("mdel", image, 4096, "::AUTOEXEC.BAT");
    const std::string before = readFile(image);
    const RunResult dry = oneLine(image, {"--switch", "dos", "--dry-run"}, dir / "t.txt");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(readFile(image) == before);
    const std::string prepared = test::readFile(kDemoDisk / "SETUP" / "AUTOEXEC.DOS");
    EXPECT_EQ(
        dry.out.substr(0, dry.out.find('\n') + 1),
        "would create A:\\AUTOEXEC.BAT with A:\\SETUP\\AUTOEXEC.DOS (" + std::to_string(prepared.size()) + " bytes)\n");
    EXPECT_NE(dry.out.find("\n@@ -0,0 +1,"), std::string::npos) << dry.out;
}

TEST(OneLineRuns, DiffsAreDiffsOwn) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\nb\nc\n", "a\nB\nc\n"},
        {"", "new\nfile\n"},
        {"old\n", ""},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n", "1\n2\nx\n4\n5\n6\n7\n8\n9\n10\n11\ny\n13\n14\n"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4a\n5\n6\n7\n8\n"},
        {"same\nno end", "same\nno end\n"},
        {"no end", "other end"},
        {"a\nb\n", "b\na\n"},
    };
    TempDir dir;
    for (const auto& [before, after] : cases) {
        SCOPED_TRACE(before + " => " + after);
        test::writeFile(dir / "a", before);
        test::writeFile(dir / "b", after);
        const Shell diff =
            sh("diff -u --label OLD --label NEW '" + (dir / "a").string() + "' '" + (dir / "b").string() + "'");
        EXPECT_EQ(unifiedDiff(before, after, "OLD", "NEW"), diff.out);
    }
    EXPECT_EQ(unifiedDiff("same\n", "same\n", "OLD", "NEW"), "");
}

// A folder drive that refuses every replacement, for a backup that cannot be written.
class RefusingDrive : public Drive {
public:
    DriveEntry look(const DrivePath&) override { return {}; }
    std::unique_ptr<DriveFile> openRead(const DrivePath&) override { return nullptr; }
    ReplaceOutcome replace(const DrivePath&, DriveFile&) override { return ReplaceOutcome::DiskFull; }
    std::string failureReason() const override { return "the disk is full (No space left on device)"; }
};

TEST(OneLineRuns, BackupsKeepTheOldBytesUnderNamesThatDoNotCollide) {
    TempDir dir;
    const fs::path drive = dir / "drive", kept = dir / "kept";
    test::writeFile(drive / "AUTOEXEC.BAT", "first\r\n");
    test::writeFile(drive / "SETUP" / "ONE.BAT", "second\r\n");
    test::writeFile(drive / "SETUP" / "TWO.BAT", "third\r\n");
    fs::create_directories(kept);
    std::string error;
    DriveTable drives;
    drives.mount('A', openFolderDrive(drive.string(), error));
    DriveOrigins origins{{'A', DriveOrigin{drive.string()}}};
    CommandInterpreter interpreter(drives, {}, &origins);
    std::vector<std::string> notices;
    CopyPolicy policy;
    policy.backup = openFolderDrive(kept.string(), error);
    policy.backupDir = kept.string();
    policy.notice = [&](const std::string& line) { notices.push_back(line); };
    std::tm when{};
    when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 21, when.tm_hour = 8, when.tm_min = 5, when.tm_sec = 9;
    const std::time_t at = std::mktime(&when);
    policy.clock = [at] { return at; };
    interpreter.setPolicy(policy);

    EXPECT_EQ(interpreter.run("copy A:\\SETUP\\ONE.BAT a:\\autoexec.bat"), 0);
    EXPECT_EQ(interpreter.run("copy A:\\SETUP\\TWO.BAT A:\\AUTOEXEC.BAT"), 0);
    EXPECT_EQ(test::readFile(kept / "AUTOEXEC-20261221-080509.BAT"), "first\r\n");
    EXPECT_EQ(test::readFile(kept / "AUTOEXEC-20261221-080509-2.BAT"), "second\r\n");
    EXPECT_EQ(test::readFile(drive / "AUTOEXEC.BAT"), "third\r\n");
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "kept the old A:\\AUTOEXEC.BAT as " + kept.string() +
                              "/AUTOEXEC-20261221-080509-2.BAT; to put it back: vexa image put " + kept.string() +
                              "/AUTOEXEC-20261221-080509-2.BAT " + drive.string() + " 'A:\\AUTOEXEC.BAT'");
    // A new file has nothing to keep.
    EXPECT_EQ(interpreter.run("copy A:\\SETUP\\TWO.BAT A:\\NEW.BAT"), 0);
    EXPECT_EQ(notices.size(), 2u);

    // A backup that cannot be written stops the copy before it starts.
    policy.backup = std::make_shared<RefusingDrive>();
    interpreter.setPolicy(policy);
    EXPECT_EQ(interpreter.run("copy A:\\SETUP\\ONE.BAT A:\\AUTOEXEC.BAT"), 1);
    EXPECT_EQ(test::readFile(drive / "AUTOEXEC.BAT"), "third\r\n");
    EXPECT_EQ(interpreter.lastFailure(), "cannot copy A:\\SETUP\\ONE.BAT to A:\\AUTOEXEC.BAT: the backup of "
                                         "A:\\AUTOEXEC.BAT in " +
                                             kept.string() + " failed: the disk is full (No space left on device)");
}

TEST(OneLineRuns, ABackupRunSaysWhereAndTheWayBackWorks) {
    TempDir dir;
    const fs::path disk = demoCopy(dir), kept = dir / "new" / "kept";
    const std::string old = test::readFile(disk / "AUTOEXEC.BAT");
    const RunResult r = oneLine(disk, {"--switch", "dos", "--backup", kept.string()}, dir / "t.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    const std::string err = r.err;
    ASSERT_TRUE(std::regex_match(err, m,
                                 std::regex("vexa: kept the old A:\\\\AUTOEXEC\\.BAT as (.*/AUTOEXEC-[0-9]{8}-[0-9]{6}"
                                            "\\.BAT); to put it back: (vexa image put .*)\n")))
        << err;
    EXPECT_EQ(test::readFile(m[1].str()), old);
    EXPECT_EQ(test::readFile(disk / "AUTOEXEC.BAT"), test::readFile(disk / "SETUP" / "AUTOEXEC.DOS"));
    // The line's own command puts it back.
    const Shell back = sh(std::regex_replace(m[2].str(), std::regex("^vexa"), std::string(VEXA_BINARY)));
    EXPECT_EQ(back.status, 0) << back.out;
    EXPECT_EQ(test::readFile(disk / "AUTOEXEC.BAT"), old);
}

TEST(OneLineRuns, NoTailAndNoDisplayShowsTheBanner) {
    TempDir dir;
    const Shell r = sh("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + std::string(VEXA_BINARY) +
                       "' --drive A='" + dir.path().string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("version 1.21"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("window"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vexa
