/*
 * Runs single copy command lines through the interpreter on a scratch folder mounted as drive A:
 * and judges each by its status, the console lines it printed and the folder's contents before and
 * after. The fixture gathers the console lines through a callback, and snapshots turn a folder
 * into a map that can be compared whole. Tests that need a full disk or a read-only directory do
 * their work in a child process and get back a report string, where empty means success and "skip"
 * means the conditions could not be set up.
 */
#include "machine/dos/command_interpreter.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "test_support.h"

namespace fs = std::filesystem;
using vexa::Bytes;
using vexa::CommandInterpreter;
using vexa::DriveTable;

namespace {

// These are compared as whole console lines, so the eight leading spaces count too.
const Bytes kCopied = "        1 File(s) copied";
const Bytes kBadCommand = "Bad command or file name";
const Bytes kOntoItself = "File cannot be copied onto itself";
const Bytes kCreationError = "File creation error";
const Bytes kDiskFull = "Insufficient disk space";

using vexa::test::TempDir;

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs. An existing file is cut to the new contents.
void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Everything a directory holds, links not followed: any change to it,
// including a temporary file left behind, shows as a difference.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    // Keys are paths relative to the directory, and the map sorts them, so the order of the
    // directory walk does not matter.
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        fs::file_status status = entry.symlink_status();
        std::string& what = entries[fs::relative(entry.path(), dir).string()];
        // The mode goes in front as a decimal number, so a file of mode 0644 starts with "420 ". A
        // changed mode therefore shows up just as changed bytes do.
        what = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status)) {
            // Only the link's target text is recorded, so a dangling link is no error and a link
            // to a directory outside is not walked.
            what += "-> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            what += read(entry.path());
        } else {
            what += "dir";
        }
    }
    return entries;
}

mode_t modeOf(const fs::path& file) {
    // Zeroed so that a failed stat yields mode 0 and not leftover memory.
    struct stat st {};
    ::stat(file.c_str(), &st);
    // Drops the file type bits: 0100604 for a regular file becomes 0604.
    return st.st_mode & 07777;
}

class CopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        write(root.path() / "SRC.TXT", "source bytes\r\n");
        drives.mount('A', vexa::test::folderDrive(root.path()));
    }

    // Clearing first makes the console hold the output of this one line, so tests may compare the
    // whole vector.
    int run(const Bytes& line) {
        console.clear();
        return interpreter.run(line);
    }

    TempDir root;
    DriveTable drives;
    std::vector<Bytes> console;
    // Declared last, so the drives and the console its callback writes to are built before it and
    // destroyed after it.
    CommandInterpreter interpreter{drives, [this](const Bytes& line) { console.push_back(line); }};
};

TEST_F(CopyTest, AcceptsOnlyOneCopyWithOptionalRedirectionToNul) {
    struct Case {
        Bytes line;
        bool accepted;
        bool quiet;
        // The host file name expected, spelled as in the command: a lower-case destination makes a
        // lower-case file.
        const char* created = "DST.TXT";
    };
    const Case cases[] = {
        {"copy SRC.TXT DST.TXT", true, false},
        {"COPY src.txt dst.txt", true, false, "dst.txt"},
        {"CoPy A:\\SRC.TXT A:\\DST.TXT > nul", true, true},
        {"copy SRC.TXT DST.TXT >NUL", true, true},
        {"copy SRC.TXT DST.TXT>Nul", true, true},
        {"  copy\tSRC.TXT   DST.TXT  > nul  ", true, true},
        // 0x7C, a pipe elsewhere, is the second byte of this character (ポ).
        {"copy SRC.TXT \x83\x7C.TXT", true, false, "ポ.TXT"},
        {"", false, false},
        {"dir", false, false},
        {"del SRC.TXT", false, false},
        {"xcopy SRC.TXT DST.TXT", false, false},
        {"copy", false, false},
        {"copy SRC.TXT", false, false},
        {"copy SRC.TXT DST.TXT EXTRA.TXT", false, false},
        {"copy *.TXT DST.TXT", false, false},
        {"copy SRC.TXT DST.?XT", false, false},
        {"copy SRC.TXT DST.TXT | more", false, false},
        {"copy SRC.TXT DST.TXT < nul", false, false},
        {"copy SRC.TXT DST.TXT >> nul", false, false},
        {"copy SRC.TXT DST.TXT > OUT.TXT", false, false},
        {"copy SRC.TXT DST.TXT > nul > nul", false, false},
        {"copy SRC.TXT DST.TXT >", false, false},
        {"copy /B SRC.TXT DST.TXT", false, false},
        {"copy SRC.TXT DST.TXT /V", false, false},
        {"copy SRC.TXT+SRC.TXT DST.TXT", false, false},
        {"copy SRC.TXT NUL", false, false},
        {"copy CON DST.TXT", false, false},
        {"copy SRC.TXT A:\\AUX.TXT", false, false},
        {"copy SRC.TXT COM9", false, false},
        {"copy SRC.TXT lpt7.txt", false, false},
    };
    // Taken once for the whole table, which works because an accepted case removes its copy again
    // and a refused one must change nothing.
    const auto before = snapshot(root.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        int status = run(c.line);
        auto expected = before;
        if (c.accepted) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(console, c.quiet ? std::vector<Bytes>{} : std::vector<Bytes>{kCopied});
            // The entry holds mode and bytes, so the new file must match SRC.TXT in both.
            expected[c.created] = before.at("SRC.TXT");
            EXPECT_EQ(snapshot(root.path()), expected);
            fs::remove(root.path() / c.created);
        } else {
            EXPECT_EQ(status, 1);
            // A refused line complains even when it contains "> nul", as the case with two
            // redirections shows, whereas a copy that is accepted but fails is silenced by it.
            EXPECT_EQ(console, std::vector<Bytes>{kBadCommand});
            EXPECT_EQ(snapshot(root.path()), expected);
        }
    }
}

TEST_F(CopyTest, CopiesEveryByteAndNothingMore) {
    std::string bytes;
    // The fixed seed gives the same bytes on every run.
    std::mt19937 random(42);
    for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(random());
    // Guarantees each of the 256 byte values at least once, whatever the random part held.
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    // Ends in 0x1A, the DOS end-of-file mark, and a zero byte, which a text-style copy would lose.
    // The explicit length 2 keeps the zero in the string.
    bytes += std::string("\x1a\0", 2);
    write(root.path() / "SRC.BIN", bytes);
    // The old file is 21 bytes longer than the source, so a copy that overwrote without truncating
    // would leave a tail.
    write(root.path() / "DST.BIN", bytes + "an older, longer file");

    EXPECT_EQ(run("copy SRC.BIN DST.BIN"), 0);
    EXPECT_EQ(read(root.path() / "DST.BIN"), bytes);
}

TEST_F(CopyTest, FailsChangingNothing) {
    TempDir outside;
    write(outside.path() / "DST.TXT", "outside");
    const fs::path& r = root.path();
    fs::create_directory(r / "SUB");
    write(r / "FILE.TXT", "a file");
    write(r / "RO.TXT", "read-only");
    fs::permissions(r / "RO.TXT", fs::perms::owner_read | fs::perms::group_read);
    // Two names for one file: comparing paths would not reveal that this copy goes onto itself.
    fs::create_hard_link(r / "SRC.TXT", r / "LINK.TXT");
    // The drive must not lead out of its folder: reading through this link counts as a missing
    // file, writing through it as a creation error.
    fs::create_directory_symlink(outside.path(), r / "OUT");
    // The target does not exist, so a copy that followed the link would create NEW.TXT outside,
    // which the second snapshot would show.
    fs::create_symlink(outside.path() / "NEW.TXT", r / "DANGLE.TXT");

    struct Case {
        Bytes line;
        Bytes message;
    };
    const Case cases[] = {
        {"copy MISSING.TXT DST.TXT", "File not found - MISSING.TXT"},
        {"copy A:\\SUB DST.TXT", "File not found - A:\\SUB"},
        {"copy B:\\SRC.TXT DST.TXT", "File not found - B:\\SRC.TXT"},
        {"copy A:\\OUT\\DST.TXT NEW.TXT", "File not found - A:\\OUT\\DST.TXT"},
        {"copy SRC.TXT src.txt", kOntoItself},
        {"copy SRC.TXT A:\\SUB\\..\\SRC.TXT", kOntoItself},
        {"copy SRC.TXT A:\\", kOntoItself},
        {"copy SRC.TXT LINK.TXT", kOntoItself},
        {"copy SRC.TXT A:\\NODIR\\DST.TXT", kCreationError},
        {"copy SRC.TXT A:\\NODIR\\", kCreationError},
        {"copy SRC.TXT A:\\FILE.TXT\\DST.TXT", kCreationError},
        {"copy SRC.TXT B:\\DST.TXT", kCreationError},
        {"copy SRC.TXT RO.TXT", kCreationError},
        {"copy SRC.TXT A:\\OUT\\DST.TXT", kCreationError},
        {"copy SRC.TXT DANGLE.TXT", kCreationError},
    };
    const auto before = snapshot(r);
    const auto outsideBefore = snapshot(outside.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line), 1);
        EXPECT_EQ(console, std::vector<Bytes>{c.message});
        // Redirection silences the message but leaves the status at 1.
        EXPECT_EQ(run(c.line + " > nul"), 1);
        EXPECT_EQ(console, std::vector<Bytes>{});
        EXPECT_EQ(snapshot(r), before);
        EXPECT_EQ(snapshot(outside.path()), outsideBefore);
    }
}

TEST_F(CopyTest, IntoADirectoryUnderTheSourceName) {
    const fs::path& r = root.path();
    fs::create_directories(r / "Setup");
    // The command spells this name in capitals, yet a new copy takes the name as stored on the
    // host, AutoExec.Win.
    write(r / "Setup" / "AutoExec.Win", "new");
    fs::create_directories(r / "Empty");
    fs::create_directories(r / "Full");
    write(r / "Full" / "AUTOEXEC.WIN", "old");

    struct Case {
        Bytes destination;
        const char* lands;  // the file that now holds the copy
    };
    const Case cases[] = {
        {"A:\\EMPTY", "Empty/AutoExec.Win"},
        {"a:/empty/", "Empty/AutoExec.Win"},
        {"A:\\FULL", "Full/AUTOEXEC.WIN"},  // the old file replaced, no twin beside it
        {"A:", "AutoExec.Win"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        // Taken anew for each case because the copies stay: the second case replaces the file the
        // first one made.
        auto expected = snapshot(r);
        EXPECT_EQ(run("copy A:\\SETUP\\AUTOEXEC.WIN " + c.destination), 0);
        expected[c.lands] = expected.at("Setup/AutoExec.Win");
        EXPECT_EQ(snapshot(r), expected);
    }
}

TEST_F(CopyTest, ReplacementKeepsTheDestinationsMode) {
    write(root.path() / "DST.TXT", "old");
    ::chmod((root.path() / "SRC.TXT").c_str(), 0700);
    ::chmod((root.path() / "DST.TXT").c_str(), 0604);

    EXPECT_EQ(run("copy SRC.TXT DST.TXT"), 0);
    EXPECT_EQ(read(root.path() / "DST.TXT"), "source bytes\r\n");
    // The source has 0700 and the old destination 0604, so the result tells which of the two the
    // mode came from.
    EXPECT_EQ(modeOf(root.path() / "DST.TXT"), 0604u);
}

using vexa::test::inChild;
using vexa::test::privateMounts;

// Copies into `dir` over an old DST.TXT that must survive unchanged.
std::string copyExpectingFailure(CommandInterpreter& interpreter, std::vector<Bytes>& console, const fs::path& dir,
                                 const Bytes& message) {
    // Differences are gathered in a string instead of being checked here, because the callers run
    // this in a child and compare its report in the parent. It calls the interpreter directly
    // without clearing the console, so the console must still be empty on entry.
    const auto before = snapshot(dir);
    int status = interpreter.run("copy A:\\SRC.BIN A:\\DIR\\DST.TXT");
    std::string report;
    if (status != 1) report += "status " + std::to_string(status) + "; ";
    if (console != std::vector<Bytes>{message}) {
        report += "console:";
        for (const Bytes& line : console) report += " [" + line + "]";
        report += "; ";
    }
    if (snapshot(dir) != before) report += "directory changed";
    return report;
}

TEST_F(CopyTest, DiskFullLeavesTheOldFile) {
    // 1 MiB, well over both the 64 KiB file size limit and the 128 KiB disk below.
    write(root.path() / "SRC.BIN", std::string(1 << 20, 'x'));
    const fs::path dir = root.path() / "DIR";
    fs::create_directory(dir);

    // The file size limit stands in for a full disk anywhere; a tiny disk
    // gives the real thing where mounting is allowed.
    const std::pair<const char*, std::function<bool()>> fillers[] = {
        {"file size limit",
         [] {
             ::signal(SIGXFSZ, SIG_IGN);
             // With SIGXFSZ ignored, a write past 64 KiB fails with an error instead of killing
             // the process.
             rlimit limit{64 * 1024, 64 * 1024};
             return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
         }},
        {"small disk", [&] { return privateMounts() && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=128k") == 0; }},
    };
    // Each filler gets its own child, since a lowered limit or a mount would otherwise carry over
    // into the next one.
    for (const auto& [name, fill] : fillers) {
        SCOPED_TRACE(name);
        std::string report = inChild([&]() -> std::string {
            if (!fill()) return "skip";
            // The drive is opened once, in the mounts it was opened in: again here.
            drives.mount('A', vexa::test::folderDrive(root.path()));
            // Must come after the filler: a tmpfs mounted on the directory hides whatever was
            // there before. Its three bytes fit under either limit.
            write(dir / "DST.TXT", "old");
            return copyExpectingFailure(interpreter, console, dir, kDiskFull);
        });
        // Passes over this filler only; GTEST_SKIP would leave the test and drop the other one.
        if (report == "skip") {
            std::cout << "[ SKIPPED  ] " << name << ": cannot be set up here\n";
            continue;
        }
        EXPECT_EQ(report, "");
    }
}

TEST_F(CopyTest, UnwritableDirectoryIsACreationError) {
    write(root.path() / "SRC.BIN", "new");
    const fs::path dir = root.path() / "DIR";
    fs::create_directory(dir);
    // Written while the directory is still writable. A bind mount of the directory onto itself
    // keeps showing this file.
    write(dir / "DST.TXT", "old");

    // The bind mount takes two calls because the first ignores the read-only flag, which only the
    // remount applies. The chmod changes the real directory and outlasts the child, so the parent
    // sets the mode back to 0755 afterwards.
    std::string report = inChild([&]() -> std::string {
        // Root writes whatever the mode says, so for root the directory is
        // made read-only by a mount instead.
        if (::geteuid() != 0) {
            ::chmod(dir.c_str(), 0555);
        } else if (!privateMounts() || ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                   ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            return "skip";
        }
        // The drive is opened once, in the mounts it was opened in: again here.
        drives.mount('A', vexa::test::folderDrive(root.path()));
        // DST.TXT itself is not made read-only by the chmod, so for an ordinary user the refusal
        // comes from the directory.
        return copyExpectingFailure(interpreter, console, dir, kCreationError);
    });
    ::chmod(dir.c_str(), 0755);
    if (report == "skip") GTEST_SKIP() << "no read-only mount for root here";
    EXPECT_EQ(report, "");
}

}  // namespace
