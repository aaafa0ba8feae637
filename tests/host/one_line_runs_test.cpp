// One-line runs and the way back: --switch is the user's own run, --dry-run
// writes nothing and shows what would change, --backup keeps the old bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <set>
#include <utility>

#include "images/anex86_writer.h"
#include "images/d88_writer.h"
#include "images/files.h"
#include "images/mtools.h"
#include "machine/dos/command_interpreter.h"
#include "machine/dos/text_diff.h"
#include "machine/host_drives.h"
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

// The demo disk in the source tree is shared by the tests, so they work on copies of it or on
// images filled from it and leave the tree itself unchanged.
const fs::path kDemoDisk = fs::path(VEXA_SOURCE_DIR) / "examples" / "disk";

// The demo disk, copied; with `brokenPrepared` its prepared files are gone,
// so that every switch fails.
fs::path demoCopy(const TempDir& dir, bool brokenPrepared = false) {
    // The copy goes to the fixed name disk below `dir`, and fs::copy throws on a file that exists
    // already, so one TempDir holds one demo copy.
    const fs::path disk = dir / "disk";
    fs::copy(kDemoDisk, disk, fs::copy_options::recursive);
    if (brokenPrepared) fs::remove_all(disk / "SETUP");
    return disk;
}

// `drive` may be a folder or an image file. The caller's options go before the program's path,
// which stays the last argument. The trace comes back through a file, read once the run has ended.
RunResult oneLine(const fs::path& drive, const std::vector<std::string>& more, const fs::path& trace) {
    std::vector<std::string> args{"--drive", "A=" + drive.string(), "--trace", trace.string()};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("A:\\ZORVIK");
    RunResult r = test::runBinary(args, drive.parent_path());
    r.trace = test::readLines(trace);
    return r;
}

// Each case is done twice on equal disks, once by scripted keys and once by --switch. Status,
// trace and the files left behind must agree, so the one-line run cannot take a path of its own.
TEST(OneLineRuns, TheSwitchIsTheUsersOwnRun) {
    struct Case {
        const char* what;
        const char* environment;
        const char* key;
        // True takes the SETUP folder away, so the copy finds no source. The scripted user then
        // needs one more key, and the expected status turns from 0 to 1.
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
        // The trace file lies beside the disk folder and not in it, or the snapshot of this disk
        // would hold a file that the other lacks.
        const RunResult line = oneLine(lineDisk, {"--switch", c.environment}, oneLined / "trace.txt");
        EXPECT_EQ(line.status, c.fails ? 1 : 0) << line.err;
        EXPECT_EQ(line.status, hand.status);
        EXPECT_EQ(line.trace, hand.trace);
        // This holds for the failing case too: the program itself ends with 0, so the status 1
        // expected above comes from the failed copy and not from the program's exit code.
        EXPECT_EQ(line.trace.back(), "exit 0");
        EXPECT_EQ(test::snapshot(lineDisk), test::snapshot(handDisk));
        // Something on stderr is expected exactly when the copy failed; a good run stays silent.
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
    // The real switch runs on a second copy in its own TempDir, so that `disk` keeps its old
    // AUTOEXEC.BAT for the comparisons below. Equal traces show that the program could not tell
    // the dry run from a real one.
    const RunResult made = oneLine(demoCopy(real), {"--switch", "windows"}, real / "made.txt");
    EXPECT_EQ(dry.trace, made.trace);

    const std::string live = test::readFile(disk / "AUTOEXEC.BAT");
    const std::string prepared = test::readFile(disk / "SETUP" / "AUTOEXEC.WIN");
    const std::string header = "would replace A:\\AUTOEXEC.BAT (" + std::to_string(live.size()) +
                               " bytes) with A:\\SETUP\\AUTOEXEC.WIN (" + std::to_string(prepared.size()) + " bytes)\n";
    // An ASSERT, because the diff is cut out below with substr(header.size()), which throws when
    // the output is shorter than the header.
    ASSERT_EQ(dry.out.substr(0, header.size()), header);
    // The diff is diff's own, of the texts in UTF-8 without their CRs.
    test::writeFile(dir / "old.txt", cp932ToUtf8(live));
    test::writeFile(dir / "new.txt", cp932ToUtf8(prepared));
    // The labels replace the temporary files' names and times in diff's two header lines, which
    // could not match otherwise.
    const Shell diff = sh("diff -u --strip-trailing-cr --label 'A:\\AUTOEXEC.BAT' --label 'A:\\SETUP\\AUTOEXEC.WIN' '" +
                          (dir / "old.txt").string() + "' '" + (dir / "new.txt").string() + "'");
    EXPECT_EQ(dry.out.substr(header.size()), diff.out);
    // The live file holds this line in Shift-JIS. Finding it in UTF-8 behind a minus sign proves
    // both the conversion and that the line counts as removed.
    EXPECT_NE(dry.out.find("-ECHO 起動しました。\n"), std::string::npos) << "Shift-JIS shown as UTF-8";
}

TEST(OneLineRuns, ADryRunOnAnImageChangesNoByte) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "demo.fdi";
    writeFile(image, fdi(holding(dir.path(), floppyVolume(dir.path()), kDemoDisk)));
    // A new live file too: "would create".
    mtools("mdel", image, 4096, "::AUTOEXEC.BAT");
    // Read after mdel has taken the live file out, so that this deletion is not counted as a
    // change by the dry run.
    const std::string before = readFile(image);
    const RunResult dry = oneLine(image, {"--switch", "dos", "--dry-run"}, dir / "t.txt");
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(readFile(image) == before);
    const std::string prepared = test::readFile(kDemoDisk / "SETUP" / "AUTOEXEC.DOS");
    // Only the first line is compared. With no newline in the output, find gives npos, npos + 1
    // wraps to 0, and the empty string fails the comparison instead of throwing.
    EXPECT_EQ(
        dry.out.substr(0, dry.out.find('\n') + 1),
        "would create A:\\AUTOEXEC.BAT with A:\\SETUP\\AUTOEXEC.DOS (" + std::to_string(prepared.size()) + " bytes)\n");
    // The old side of the hunk is 0,0 because there is no old file: each line of the prepared file
    // is an added one.
    EXPECT_NE(dry.out.find("\n@@ -0,0 +1,"), std::string::npos) << dry.out;
}

// The demo disk's volume on a floppy, its parts found by their names.
struct DemoFloppy {
    // The bare volume without an image header, so the offsets below count from its own first byte.
    std::string volume;
    // The 2HD volume's layout: one reserved sector, two FATs of two sectors,
    // the root's 192 entries.
    static constexpr std::size_t kSecondFat = 3 * 1024, kRoot = 5 * 1024, kRootEntries = 192;
    // Gives the byte offset of a root entry, or npos. The root starts at (1 + 2 + 2) * 1024 = 5120
    // and its 192 entries of 32 bytes end at 11264. `name` is the 11-byte form on disk, eight for
    // the name and three for the extension, padded with blanks and without the dot: SETUP takes
    // six blanks.
    std::size_t entry(const std::string& name) const {
        for (std::size_t at = kRoot; at < kRoot + 32 * kRootEntries; at += 32)
            if (volume.compare(at, 11, name) == 0) return at;
        return std::string::npos;
    }
    // A first byte of 0 marks the end of a FAT directory, so this is the first entry never used.
    // The search has no other bound: the root must have such an entry, as the demo volume's has.
    std::size_t endMarker() const {
        for (std::size_t at = kRoot;; at += 32)
            if (volume[at] == 0) return at;
    }
};

// Each case makes one image that the real run must refuse, then gives the same image to a dry run.
// The real run's own message is the expected text, so the two cannot drift apart.
TEST(OneLineRuns, ADryRunTellsTheRefusalTheRealRunMeets) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    DemoFloppy demo{holding(dir.path(), floppyVolume(dir.path()), kDemoDisk)};
    // Old and new do not fit beside each other: 620 KB live, 590 KB prepared
    // on a volume of 1221 KiB.
    const fs::path tight = dir / "tight";
    fs::copy(kDemoDisk, tight, fs::copy_options::recursive);
    // Both files fit on the volume: 620,000 + 590,000 = 1,210,000 of 1,250,304 bytes. The 40,304
    // left at most cannot take a second 590,000, so the switch fails although the new file would
    // fit once the old one was gone.
    writeFile(tight / "AUTOEXEC.BAT", std::string(620'000, 'o'));
    writeFile(tight / "SETUP" / "AUTOEXEC.WIN", std::string(590'000, 'w'));
    const std::string full = holding(dir.path(), floppyVolume(dir.path()), tight);
    // Works on a copy of the volume, so a poke in one case does not reach the others. The FAT case
    // flips bits with XOR, which changes the byte whatever it held, and only in the second FAT.
    auto poked = [&](std::function<void(std::string&)> poke) {
        std::string v = demo.volume;
        poke(v);
        return fdi(v);
    };
    // The descriptor that holds the lock, or -1 for none. It lives outside the cases because the
    // lock must last through a whole run and be dropped by `make` or at the end of the case.
    int held = -1;
    struct Case {
        const char* what;
        std::string image;
        // Runs after the file is written, for states that the bytes alone cannot give, such as the
        // mode or a lock, and for changes by mtools. Null means nothing to do.
        std::function<void(const fs::path&)> before;  // on the image file
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a write-protected D88", d88(demo.volume, true), nullptr, "the image is write-protected"},
        // Not written even by root.
        {"an image file of mode 444", fdi(demo.volume),
         [](const fs::path& f) {
             fs::permissions(f, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         },
         "the image file has no write permission"},
        {"the read-only attribute", fdi(demo.volume),
         [](const fs::path& f) { mtools("mattrib", f, 4096, "+r ::AUTOEXEC.BAT"); },
         "the file has the read-only attribute"},
        {"too little room for old and new", fdi(full), nullptr, "the disk is full"},
        {"a lock held by another process", fdi(demo.volume),
         [&](const fs::path& f) {
             // flock ties the lock to this open file description. The binary opens the file for
             // itself, so it meets a foreign lock until `held` is closed.
             held = ::open(f.c_str(), O_RDWR);
             ::flock(held, LOCK_EX);
         },
         "the image is locked by another process"},
        {"FATs that differ", poked([](std::string& v) { v[DemoFloppy::kSecondFat + 100] ^= 0x12; }), nullptr,
         "its two FATs differ"},
        // A second name for SETUP: its cluster in two chains.
        {"a damaged volume", poked([&](std::string& v) {
             // The entry of SETUP is copied over the end marker and renamed, so both names start
             // at the same cluster. Both replacements keep the length (32 for 32, 11 for 11);
             // otherwise all that follows in the volume would shift.
             const DemoFloppy d{v};
             const std::size_t setup = d.entry("SETUP      "), at = d.endMarker();
             v.replace(at, 32, v.substr(setup, 32));
             v.replace(at, 11, "SETUP2     ");
         }),
         nullptr, "the volume is damaged: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both runs on one file made anew, so that their lines name the same image.
        const fs::path file = dir / "game.img";
        // The order matters. A lock from the run before is dropped first, and exchange resets
        // `held` so that it is not closed twice. The file is removed rather than overwritten,
        // since one of mode 444 may refuse writing, while removing it needs only the folder's
        // permission. `before` comes last, on the finished file.
        auto make = [&] {
            if (held >= 0) ::close(std::exchange(held, -1));
            fs::remove(file);
            writeFile(file, c.image);
            if (c.before) c.before(file);
        };
        make();
        const RunResult made = oneLine(file, {"--switch", "windows"}, dir / "real.txt");
        make();
        // Read after `make`, so that what `before` did to the bytes belongs to the state the dry
        // run must keep.
        const std::string image = readFile(file);
        const RunResult told = oneLine(file, {"--switch", "windows", "--dry-run"}, dir / "dry.txt");
        if (held >= 0) ::close(std::exchange(held, -1));
        EXPECT_EQ(made.status, 1) << made.err;
        EXPECT_NE(made.err.find(c.says), std::string::npos) << made.err;
        // The prefix is six characters long, which is what substr(6) cuts off below: "vexa: X" on
        // stderr becomes "would fail: X" on stdout.
        ASSERT_EQ(made.err.rfind("vexa: ", 0), 0u) << made.err;
        // The real run's line, and its status; the program was told the copy failed.
        EXPECT_EQ(told.out, "would fail: " + made.err.substr(6));
        EXPECT_EQ(told.err, made.err);
        EXPECT_EQ(told.status, 1);
        EXPECT_EQ(told.trace, made.trace);
        // Compared with == inside EXPECT_TRUE, so that a failure does not print two whole images.
        EXPECT_TRUE(readFile(file) == image) << "the dry run wrote";
    }
}

TEST(OneLineRuns, ADryRunTellsTheSameBytesWithoutADiff) {
    struct Case {
        const char* what;
        std::string live, prepared;
        const char* tail;  // what follows the sizes
    };
    // 3 << 20 is 3,145,728 bytes, beyond the 1,048,576 up to which a diff is shown.
    const std::string longer(3 << 20, 'L');
    // In the last case substr(1) + "l" drops one L and appends a small l. The sizes stay equal and
    // only the last byte differs, so neither the sizes nor the first megabyte can tell the files
    // apart.
    const std::vector<Case> cases = {
        {"the same bytes", "SET A=1\r\n", "SET A=1\r\n", " (the same bytes)\n"},
        {"the same bytes, too long to diff", longer, longer, " (the same bytes)\n"},
        {"the last byte of three megabytes differs", longer, longer.substr(1) + "l",
         "\n(no diff: a file is larger than 1048576 bytes or unreadable)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path disk = demoCopy(dir);
        writeFile(disk / "AUTOEXEC.BAT", c.live);
        writeFile(disk / "SETUP" / "AUTOEXEC.WIN", c.prepared);
        const RunResult r = oneLine(disk, {"--switch", "windows", "--dry-run"}, dir / "t.txt");
        EXPECT_EQ(r.status, 0) << r.err;
        // The whole output is compared, so nothing may follow the tail, not even an empty diff's
        // header.
        EXPECT_EQ(r.out, "would replace A:\\AUTOEXEC.BAT (" + std::to_string(c.live.size()) +
                             " bytes) with A:\\SETUP\\AUTOEXEC.WIN (" + std::to_string(c.prepared.size()) + " bytes)" +
                             c.tail);
    }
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
        // Only the output is compared, as diff ends with status 1 whenever the texts differ.
        EXPECT_EQ(unifiedDiff(before, after, "OLD", "NEW"), diff.out);
    }
    // Equal texts give nothing at all, not even the two header lines.
    EXPECT_EQ(unifiedDiff("same\n", "same\n", "OLD", "NEW"), "");
}

// A folder drive that refuses every replacement, for a backup that cannot be written.
class RefusingDrive : public Drive {
public:
    DriveEntry look(const DrivePath&) override { return {}; }
    std::unique_ptr<DriveFile> openRead(const DrivePath&) override { return nullptr; }
    // Both ways of writing refuse, so the backup fails whichever of them is used.
    ReplaceOutcome replace(const DrivePath&, DriveFile&) override { return ReplaceOutcome::DiskFull; }
    ReplaceOutcome create(const DrivePath&, DriveFile&) override { return ReplaceOutcome::DiskFull; }
    // This text must come out again at the end of the interpreter's lastFailure, which the backup
    // test compares word for word.
    std::string failureReason() const override { return "the disk is full (No space left on device)"; }
};

// The backup folder of one of two copies at the same moment: between this
// copy's look at a name and its writing of it, the other copy runs whole.
class RacedDrive : public Drive {
public:
    RacedDrive(std::unique_ptr<Drive> folder, std::function<void()> other)
        : folder_(std::move(folder)), other_(std::move(other)) {}
    // The folder is asked first and the other copy runs afterwards, so the answer returned is out
    // of date by then: a name reported free may now be taken.
    DriveEntry look(const DrivePath& path) override {
        const DriveEntry e = folder_->look(path);
        // exchange empties `other_` before the call, so the other copy runs at the first look only
        // and later looks go straight to the folder.
        if (auto run = std::exchange(other_, {})) run();
        return e;
    }
    std::unique_ptr<DriveFile> openRead(const DrivePath& path) override { return folder_->openRead(path); }
    ReplaceOutcome replace(const DrivePath& path, DriveFile& source) override { return folder_->replace(path, source); }
    ReplaceOutcome create(const DrivePath& path, DriveFile& source) override { return folder_->create(path, source); }
    std::string failureReason() const override { return folder_->failureReason(); }

private:
    std::unique_ptr<Drive> folder_;
    std::function<void()> other_;
};

TEST(OneLineRuns, TwoBackupsAtTheSameMomentEachKeepTheirOwnOldFile) {
    TempDir dir;
    const fs::path kept = dir / "kept";
    fs::create_directories(kept);
    // One fixed time for both copies gives both the same time stamp, so they want the same backup
    // name.
    const std::time_t at = 1'800'000'000;
    // Two machines, each with its own live file, backing up into one folder
    // at the same second.
    struct Copy {
        fs::path drive;
        DriveTable drives;
        std::unique_ptr<CommandInterpreter> interpreter;
        std::vector<std::string> notices;
    };
    // A plain array, since the notice callbacks keep references to its elements, which therefore
    // must not move.
    Copy copies[2];
    for (int i = 0; i < 2; ++i) {
        Copy& c = copies[i];
        c.drive = dir / ("drive" + std::to_string(i));
        test::writeFile(c.drive / "AUTOEXEC.BAT", "old " + std::to_string(i) + "\r\n");
        test::writeFile(c.drive / "NEW.BAT", "new\r\n");
        c.drives.mount('A', test::folderDrive(c.drive));
        c.interpreter = std::make_unique<CommandInterpreter>(c.drives, nullptr);
    }
    auto policy = [&](Copy& c, std::shared_ptr<Drive> backup) {
        CopyPolicy p;
        p.backup = std::move(backup);
        p.backupDir = kept.string();
        p.notice = [&c](const std::string& line) { c.notices.push_back(line); };
        p.clock = [at] { return at; };
        c.interpreter->setPolicy(p);
    };
    // The second copy gets its policy first, because it runs inside the first one's look at the
    // backup folder and must be ready by then.
    policy(copies[1], test::folderDrive(kept));
    policy(copies[0], std::make_shared<RacedDrive>(test::folderDrive(kept), [&] {
               EXPECT_EQ(copies[1].interpreter->run("copy A:\\NEW.BAT A:\\AUTOEXEC.BAT"), 0);
           }));
    // The first copy finds its name free, the second then runs whole and takes that name, and the
    // first must notice this when it writes and choose another. Overwriting would lose the second
    // machine's old file.
    EXPECT_EQ(copies[0].interpreter->run("copy A:\\NEW.BAT A:\\AUTOEXEC.BAT"), 0)
        << copies[0].interpreter->lastFailure();

    // Both old files kept, each under the name its own line gives.
    std::set<std::string> names, contents;
    for (const auto& e : fs::directory_iterator(kept)) {
        names.insert(e.path().string());
        contents.insert(test::readFile(e.path()));
    }
    EXPECT_EQ(contents, (std::set<std::string>{"old 0\r\n", "old 1\r\n"}));
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(copies[i].notices.size(), 1u);
        const std::string& line = copies[i].notices[0];
        // Cuts out the path between " as " and the semicolon. In "kept the old A:\AUTOEXEC.BAT as
        // ..." the word is found at 28, so the path starts at 32; with the semicolon at 60 its
        // length is 60 - 28 - 4 = 28.
        const std::string file = line.substr(line.find(" as ") + 4, line.find(';') - line.find(" as ") - 4);
        EXPECT_TRUE(names.count(file)) << line;
        EXPECT_EQ(test::readFile(file), "old " + std::to_string(i) + "\r\n") << line;
    }
}

// Twelve one-line runs started together at the same fixed second, each on a
// disk of its own, backing up into one folder: twelve backups, each line
// naming its own run's old file.
TEST(OneLineRuns, TwelveRunsInOneSecondKeepTwelveBackups) {
    if (sh("command -v faketime").status != 0) GTEST_SKIP() << "faketime is not installed";
    TempDir dir;
    // Not created here: the runs, all started together, have to make the folder themselves and
    // cope with another run having made it first.
    const fs::path kept = dir / "kept";
    constexpr int kRuns = 12;
    // The script gets the binary, the disk and the backup folder as $0, $1 and $2, so the paths
    // need no quoting inside it. Each run's stderr goes to a file named after its disk.
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path disk = dir / ("disk" + std::to_string(i));
        fs::copy(kDemoDisk, disk, fs::copy_options::recursive);
        test::writeFile(disk / "AUTOEXEC.BAT", "REM the old file of run " + std::to_string(i) + "\r\n");
        // The clock stands still; files keep their own times. Under the
        // sanitizers faketime is preloaded before their runtime, which they allow.
        runs.push_back(test::spawnProcess(
            {"sh", "-c",
             "ASAN_OPTIONS=verify_asan_link_order=0 NO_FAKE_STAT=1 exec faketime -f '2027-03-04 05:06:07' \"$0\" --switch windows --drive A=\"$1\" --backup "
             "\"$2\" 'A:\\ZORVIK' 2> \"$1.err\"",
             VEXA_BINARY, disk.string(), kept.string()},
            60));
    }
    // Waiting begins once all are started, so that they can overlap, and ends before a file is
    // read.
    for (pid_t pid : runs) EXPECT_EQ(test::waitForProcess(pid), 0);

    std::set<std::string> named;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path disk = dir / ("disk" + std::to_string(i));
        const std::string err = test::readFile(disk.string() + ".err");
        std::smatch m;
        // Group 1 is the backup's path up to the semicolon. It is matched as a run without blanks,
        // so the temporary folder's path must have none.
        ASSERT_TRUE(std::regex_search(err, m, std::regex("kept the old A:\\\\AUTOEXEC\\.BAT as (\\S*);"))) << err;
        EXPECT_TRUE(named.insert(m[1].str()).second) << "named twice: " << m[1].str();
        EXPECT_EQ(test::readFile(m[1].str()), "REM the old file of run " + std::to_string(i) + "\r\n");
        // The stamp is the faked time. Only this part of the name is looked for, since runs that
        // found it taken have something more after it.
        EXPECT_NE(m[1].str().find("AUTOEXEC-20270304-050607"), std::string::npos) << m[1].str();
    }
    // Exactly twelve entries: no backup is missing and no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), kRuns);
}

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
    // Tells the interpreter which host path stands behind drive A. The command in the notice needs
    // it, because the user has to name that path and not a drive letter.
    DriveOrigins origins{{'A', DriveOrigin{drive.string()}}};
    CommandInterpreter interpreter(drives, {}, &origins);
    std::vector<std::string> notices;
    CopyPolicy policy;
    policy.backup = openFolderDrive(kept.string(), error);
    policy.backupDir = kept.string();
    policy.notice = [&](const std::string& line) { notices.push_back(line); };
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 21 December 2026, 08:05:09. mktime
    // takes it as local time, and the file names below expect the same.
    when.tm_year = 126, when.tm_mon = 11, when.tm_mday = 21, when.tm_hour = 8, when.tm_min = 5, when.tm_sec = 9;
    const std::time_t at = std::mktime(&when);
    policy.clock = [at] { return at; };
    interpreter.setPolicy(policy);

    EXPECT_EQ(interpreter.run("copy A:\\SETUP\\ONE.BAT a:\\autoexec.bat"), 0);
    // In the same second the plain name is taken, so this backup gets -2. It holds "second", the
    // bytes the first copy put there, and not the original "first".
    EXPECT_EQ(interpreter.run("copy A:\\SETUP\\TWO.BAT A:\\AUTOEXEC.BAT"), 0);
    EXPECT_EQ(test::readFile(kept / "AUTOEXEC-20261221-080509.BAT"), "first\r\n");
    EXPECT_EQ(test::readFile(kept / "AUTOEXEC-20261221-080509-2.BAT"), "second\r\n");
    EXPECT_EQ(test::readFile(drive / "AUTOEXEC.BAT"), "third\r\n");
    // An ASSERT, as notices[1] is read next.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "kept the old A:\\AUTOEXEC.BAT as " + kept.string() +
                              "/AUTOEXEC-20261221-080509-2.BAT; to put it back: vexa image put " + kept.string() +
                              "/AUTOEXEC-20261221-080509-2.BAT " + drive.string() + " 'A:\\AUTOEXEC.BAT'");
    // A new file has nothing to keep.
    EXPECT_EQ(interpreter.run("copy A:\\SETUP\\TWO.BAT A:\\NEW.BAT"), 0);
    // Still two: creating NEW.BAT replaced nothing, so it brings no notice.
    EXPECT_EQ(notices.size(), 2u);

    // A backup that cannot be written stops the copy before it starts.
    policy.backup = std::make_shared<RefusingDrive>();
    interpreter.setPolicy(policy);
    EXPECT_EQ(interpreter.run("copy A:\\SETUP\\ONE.BAT A:\\AUTOEXEC.BAT"), 1);
    // The live file still holds what the second copy left, so the failed backup came before any
    // write to it.
    EXPECT_EQ(test::readFile(drive / "AUTOEXEC.BAT"), "third\r\n");
    EXPECT_EQ(interpreter.lastFailure(), "cannot copy A:\\SETUP\\ONE.BAT to A:\\AUTOEXEC.BAT: the backup of "
                                         "A:\\AUTOEXEC.BAT in " +
                                             kept.string() + " failed: the disk is full (No space left on device)");
}

TEST(OneLineRuns, ABackupRunSaysWhereAndTheWayBackWorks) {
    TempDir dir;
    // Neither `new` nor `kept` exists, so the run must make both levels.
    const fs::path disk = demoCopy(dir), kept = dir / "new" / "kept";
    // Read before the run, which replaces this file.
    const std::string old = test::readFile(disk / "AUTOEXEC.BAT");
    const RunResult r = oneLine(disk, {"--switch", "dos", "--backup", kept.string()}, dir / "t.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    std::smatch m;
    const std::string err = r.err;
    // regex_match wants all of stderr to be this single line. Group 1 is the backup's path and
    // group 2 the command, whose leading vexa is then replaced by the path of the tested binary so
    // that the shell can run it.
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
    // The variables are removed from the environment so that the result is the same on a desktop.
    // With neither a program nor --switch given, the run must print its version, end with 0 and
    // say nothing about a window.
    const Shell r = sh("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" + std::string(VEXA_BINARY) +
                       "' --drive A='" + dir.path().string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("version 1.21"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("window"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vexa
