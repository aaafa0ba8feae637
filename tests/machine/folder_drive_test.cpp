// The folder drive: what DOS paths name through links inside and out
// of it, special files that are never opened, a huge directory's names, a
// new file that never takes another's name, a drive folder that cannot be a
// drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "machine/dos/command_interpreter.h"
#include "machine/dos/drive_table.h"
#include "machine/posix/folder_drive.h"
#include "machine/host_drives.h"
#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The switch has no default, so compilers that check enum switches can point out a kind added
// later. The last return serves values outside the enumerators.
const char* kindName(EntryKind kind) {
    switch (kind) {
    case EntryKind::Missing: return "missing";
    case EntryKind::File: return "file";
    case EntryKind::Directory: return "directory";
    case EntryKind::Other: return "other";
    }
    return "?";
}

// Each case twice: with the kernel's openat2 and with the plain walk of
// openat that stands in where the kernel lacks it.
class HostDriveTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const fs::path& r = root.path();
        // The tree starts empty, so this relies on writeFile making the folders on the way.
        test::writeFile(r / "Setup" / "AutoExec.Win", "prepared");
        test::writeFile(r / "Setup" / "Deeper" / "keep", "");
        test::writeFile(r / "README", "readme");
        test::writeFile(outside / "SECRET", "secret");
        fs::create_directory_symlink("Setup", r / "Inside");
        // Two steps up from Setup/Deeper is the drive's root, so this relative link stays inside.
        fs::create_symlink("../../README", r / "Setup" / "Deeper" / "UpLink");
        // Two steps up from Setup is the folder that holds the root. The link reaches outside
        // because both temporary folders lie side by side there.
        fs::create_directory_symlink("../../" + outside.path().filename().string(), r / "Setup" / "Escape");
        fs::create_directory_symlink("../..", r / "Setup" / "Above");
        fs::create_directory_symlink(outside.path(), r / "Out");
        // Leads to a file inside the drive, but by an absolute host path, which must be refused
        // all the same.
        fs::create_symlink(r / "README", r / "Absolute");
        fs::create_symlink("Loop", r / "Loop");
        fs::create_symlink("nothere", r / "Dangling");
        fs::create_symlink("README", r / "FileLink");
        // A link to the folder it lies in, so that HERE\HERE\README must come out at the root's
        // README.
        fs::create_directory_symlink(".", r / "Here");
        ::mkfifo((r / "Fifo").c_str(), 0644);
        // O_PATH gives a descriptor that only marks a place in the tree and cannot be read from;
        // it serves as the starting point for lookups. Ownership then moves into the drive.
        FileDescriptor fd(::open(r.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // The test parameter picks the lookup method: true for openat2, false for the walk.
        drives.mount('A', std::make_unique<FolderDrive>(std::move(fd), GetParam()));
    }

    // Gives the kind and, where there is one, the entry's name, as in "file AutoExec.Win". The
    // root and missing entries have no name, so the kind stands alone.
    std::string describe(const Bytes& path) {
        const DriveEntry e = drives.look(path);
        return std::string(kindName(e.kind)) + (e.name.empty() ? "" : " " + e.name);
    }

    TempDir root;
    TempDir outside;
    DriveTable drives;
};

TEST_P(HostDriveTest, NamesThroughLinksOnlyWhileTheyStayInside) {
    struct Case {
        Bytes path;
        const char* entry;  // kind, then the entry's own name
    };
    // A link that stays inside shows the kind of its target but keeps its own name: UPLINK is
    // "file UpLink", not "file README". Links that lead out, loop or dangle look the same as names
    // that do not exist.
    const Case cases[] = {
        {"A:\\", "directory"},
        {"A:\\SETUP", "directory Setup"},
        {"A:\\setup\\autoexec.win", "file AutoExec.Win"},
        {"A:\\INSIDE\\AUTOEXEC.WIN", "file AutoExec.Win"},
        {"A:\\INSIDE", "directory Inside"},
        {"A:\\SETUP\\DEEPER\\UPLINK", "file UpLink"},
        {"A:\\FILELINK", "file FileLink"},
        {"A:\\HERE\\HERE\\README", "file README"},
        {"A:\\HERE", "directory Here"},
        {"A:\\SETUP\\ABOVE", "missing"},           // `..` past the root
        {"A:\\SETUP\\ESCAPE\\SECRET", "missing"},  // relative, but out
        {"A:\\OUT\\SECRET", "missing"},
        {"A:\\OUT", "missing"},
        {"A:\\ABSOLUTE", "missing"},  // a host path, even one that leads inside
        {"A:\\LOOP", "missing"},
        {"A:\\DANGLING", "missing"},
        {"A:\\README\\X", "missing"},  // through a file
        {"A:\\NEW.TXT", "missing"},
        {"A:\\FIFO", "other Fifo"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.path), c.entry) << c.path;

    // The same file by two paths is one file; two files are two.
    EXPECT_EQ(drives.look("A:\\FILELINK").identity, drives.look("A:\\README").identity);
    // Identity has to tell files apart as well as match them, since a value equal for all files
    // would pass the check above.
    EXPECT_NE(drives.look("A:\\SETUP\\AUTOEXEC.WIN").identity, drives.look("A:\\README").identity);
}

TEST_P(HostDriveTest, OpensOnlyRegularFilesAndNeverWaits) {
    auto readAll = [](DriveFile& file) {
        std::string bytes;
        // Shorter than the eight bytes of "prepared", so the file takes a read of seven, a read of
        // one, and a last one that returns 0.
        char buffer[7];
        for (std::ptrdiff_t n; (n = file.read(buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
        return bytes;
    };
    auto file = drives.openRead("A:\\INSIDE\\AUTOEXEC.WIN");
    ASSERT_TRUE(file);
    EXPECT_EQ(readAll(*file), "prepared");
    // Special files, directories, the root, paths out of the drive and missing names must all give
    // null rather than an open file.
    for (const char* path : {"A:\\FIFO", "A:\\SETUP", "A:\\OUT\\SECRET", "A:\\NEW.TXT", "A:\\"})
        EXPECT_EQ(drives.openRead(path), nullptr) << path;

    // Neither read from nor written to: a FIFO would make either wait.
    std::vector<Bytes> console;
    CommandInterpreter interpreter(drives, [&](const Bytes& line) { console.push_back(line); });
    EXPECT_EQ(interpreter.run("COPY FIFO NEW.TXT"), 1);
    EXPECT_EQ(interpreter.run("COPY README FIFO"), 1);
    EXPECT_EQ(console, (std::vector<Bytes>{"File not found - FIFO", "File creation error"}));
    // The copy from the FIFO must fail before it creates its destination.
    EXPECT_FALSE(fs::exists(root / "NEW.TXT"));
}

TEST_P(HostDriveTest, CopyIntoADirectoryTakesTheSourcesOwnName) {
    // The target's name differs from the link's, so the name found in Dest shows which of the two
    // the copy took.
    test::writeFile(root / "Setup" / "target.txt", "through a link");
    fs::create_symlink("Setup/target.txt", root / "LINK.TXT");
    fs::create_directory(root / "Dest");
    // No console callback is given, so the interpreter has to complete its copies without one.
    CommandInterpreter interpreter(drives, {});
    EXPECT_EQ(interpreter.run("COPY LINK.TXT DEST"), 0);
    // The destination ends in a separator here and not in the copy before; both forms must mean
    // the directory.
    EXPECT_EQ(interpreter.run("COPY INSIDE\\AUTOEXEC.WIN DEST\\"), 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "Dest")) names.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"AutoExec.Win", "LINK.TXT"}));
    EXPECT_EQ(test::readFile(root / "Dest" / "LINK.TXT"), "through a link");
    // The link itself is still a link to the same file.
    EXPECT_TRUE(fs::is_symlink(root / "LINK.TXT"));
}

// Bool() supplies false and true, and the lambda makes the lookup method part of each test's name.
INSTANTIATE_TEST_SUITE_P(Lookups, HostDriveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "openat2" : "openat_walk"; });

TEST(HostDriveNames, AHugeDirectoryMatchesAndSeesChanges) {
    TempDir root;
    constexpr int kEntries = 20000;
    // O_PATH is enough for a descriptor used just as the base of openat, which spares resolving
    // the full path for each of the 20000 files.
    const int dir = ::open(root.path().c_str(), O_PATH | O_DIRECTORY);
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "Entry" + std::to_string(i) + ".Txt";
        ::close(::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    }
    ::close(dir);
    DriveTable drives;
    auto folderOnA = test::folderDrive(root.path());
    ASSERT_TRUE(folderOnA);
    drives.mount('A', std::move(folderOnA));
    // The first entry, one from between and the last, so that a listing cut short would be
    // noticed.
    for (int i : {0, 1234, kEntries - 1}) {
        const std::string name = "Entry" + std::to_string(i) + ".Txt";
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        // The upper-case and the exact spelling must both report the name as the host has it.
        EXPECT_EQ(drives.look("A:\\" + upper).name, name);
        EXPECT_EQ(drives.look("A:\\" + name).name, name);
    }
    // Looked up before the file exists, so that a remembered miss or an old listing would make the
    // next look fail.
    EXPECT_EQ(drives.look("A:\\LATE.TXT").kind, EntryKind::Missing);

    // Made by someone else after a listing, and by a copy: both are seen.
    test::writeFile(root / "Late.txt", "late");
    EXPECT_EQ(drives.look("A:\\LATE.TXT").name, "Late.txt");
    CommandInterpreter interpreter(drives, {});
    EXPECT_EQ(interpreter.run("COPY LATE.TXT Copied.Txt"), 0);
    EXPECT_EQ(drives.look("A:\\COPIED.TXT").name, "Copied.Txt");
    fs::remove(root / "Late.txt");
    // A removal must be noticed as well, although this name was found and copied a moment ago.
    EXPECT_EQ(drives.look("A:\\LATE.TXT").kind, EntryKind::Missing);
}

// A source whose first read runs `meanwhile`: another process's change
// while the copy is under way.
class SourceWithAnAct : public DriveFile {
public:
    SourceWithAnAct(std::string bytes, std::function<void()> meanwhile)
        : bytes_(std::move(bytes)), meanwhile_(std::move(meanwhile)) {}
    std::ptrdiff_t read(char* data, std::size_t size) override {
        if (auto act = std::exchange(meanwhile_, {})) act();
        const std::size_t n = std::min(size, bytes_.size() - at_);
        std::memcpy(data, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    std::string bytes_;
    std::function<void()> meanwhile_;
    std::size_t at_ = 0;
};

TEST(HostDriveNewFiles, ANewFileNeverTakesTheNameOfAnother) {
    TempDir root;
    test::writeFile(root / "THERE.TXT", "there");
    auto drive = test::folderDrive(root.path());
    struct Case {
        const char* what;
        const char* name;
        bool madeMeanwhile;  // by another process, after the name was looked up
        ReplaceOutcome outcome;
        const char* left;  // what the name then holds
    };
    const Case cases[] = {
        {"a new name", "NEW.TXT", false, ReplaceOutcome::Copied, "mine"},
        {"a name that is there", "there.txt", false, ReplaceOutcome::NameTaken, "there"},
        {"a name taken during the copy", "LATE.TXT", true, ReplaceOutcome::NameTaken, "theirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SourceWithAnAct source("mine", [&] {
            if (c.madeMeanwhile) test::writeFile(root / c.name, "theirs");
        });
        EXPECT_EQ(drive->create({c.name}, source), c.outcome) << drive->failureReason();
        EXPECT_EQ(
            test::readFile(root / (c.madeMeanwhile || c.outcome == ReplaceOutcome::Copied ? c.name : "THERE.TXT")),
            c.left);
    }
    // Nothing left behind: the three names alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 3);
}

// The host side of the image tool: a new file (`image new`) takes its host
// name by making it, so one that appears while it is written stays.
TEST(HostDriveNewFiles, ANewHostFileNeverReplacesOneMadeMeanwhile) {
    TempDir root;
    SourceWithAnAct source("mine", [&] { test::writeFile(root / "new.hdi", "theirs"); });
    std::string error;
    EXPECT_EQ(writeHostFile((root / "new.hdi").string(), source, true, error), ReplaceOutcome::NameTaken);
    EXPECT_EQ(error, "it exists already");
    EXPECT_EQ(test::readFile(root / "new.hdi"), "theirs");
    EXPECT_EQ(std::distance(fs::directory_iterator(root.path()), fs::directory_iterator()), 1) << "nothing left beside";
}

TEST(HostDriveOptions, ADriveFolderThatCannotBeOpenedIsABadOption) {
    TempDir work;
    test::writeFile(work / "file", "not a folder");
    fs::create_symlink(work / "missing", work / "dangling");
    // In order: nothing there, a file instead of a folder, and a link that leads nowhere.
    for (const char* folder : {"missing", "file", "dangling"}) {
        SCOPED_TRACE(folder);
        std::string error;
        EXPECT_EQ(openFolderDrive((work / folder).string(), error), nullptr);
        EXPECT_FALSE(error.empty());
        // The same folder is then given to the program itself, which must end with status 2 and
        // exactly one line on its error output, naming the option and the drive letter.
        const test::RunResult r =
            test::runBinary({"--headless", "--drive", "A=" + (work / folder).string()}, work.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("--drive A"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace vexa
