// The drive under a hostile or unlucky host: another process swapping a
// folder on a file's path for a link out of the drive, or a file for a FIFO,
// while the program runs; a switch made by a member of the live file's group;
// a live file with an ACL and attributes of its own; the run ended by a
// signal in the middle of a copy.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;

// A run that hangs is ended by this alarm, so that it shows as a status.
constexpr unsigned kRunSeconds = 20;
constexpr int kHung = 128 + SIGALRM;

pid_t spawn(const std::vector<std::string>& args) { return test::spawnProcess(args, kRunSeconds); }

int waitFor(pid_t pid) { return test::waitForProcess(pid); }

// Another process exchanging each pair of names, over and over, until it goes.
class Swapper {
public:
    explicit Swapper(std::vector<std::pair<fs::path, fs::path>> pairs) : pairs_(std::move(pairs)) {
        pid_ = ::fork();
        if (pid_ == 0) {
            for (;;)
                for (const auto& [a, b] : pairs_)
                    ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
        }
    }
    // Stops it, and puts each pair back as it was: `first` of the kind it had.
    void stop(const std::function<bool(const fs::path&)>& original) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        for (const auto& [a, b] : pairs_)
            if (!original(a)) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }

private:
    std::vector<std::pair<fs::path, fs::path>> pairs_;
    pid_t pid_;
};

// A drive whose settings name D\LIVE.BAT as the live file and P\PREP.WIN as
// the prepared one, beside a folder outside with files of the same names.
struct RaceDisk {
    test::TempDir top;
    fs::path drive = top / "drive", outside = top / "outside", script = top / "script.txt";
    static constexpr const char* kOld = "INSIDE OLD\r\n";
    static constexpr const char* kNew = "INSIDE NEW\r\n";

    RaceDisk() {
        test::writeFile(drive / "ZORVIK" / "vexa.PAL", test::kZorvikPalette);
        test::writeFile(drive / "ZORVIK" / "vexa.ini",
                        "; item 0\r\nvexa = A:\\D\\LIVE.BAT\r\nwin = A:\\P\\PREP.WIN\r\n");
        test::writeFile(drive / "D" / "LIVE.BAT", kOld);
        test::writeFile(drive / "P" / "PREP.WIN", kNew);
        test::writeFile(outside / "LIVE.BAT", "OUTSIDE LIVE\r\n");
        test::writeFile(outside / "PREP.WIN", "OUTSIDE PREPARED\r\n");
        fs::create_directory_symlink(outside, drive / "X");
    }
    std::vector<std::string> args(const std::string& lines) const {
        test::writeFile(script, lines);
        return {VEXA_BINARY, "--headless",    "--drive", "A=" + drive.string(),
                "--input",   script.string(), "--",      "A:\\ZORVIK"};
    }
};

const std::string kSwitch = "key 1\npoll\nkey x\npoll\nkey y\npoll\n";

struct RaceCase {
    const char* what;
    const char* swapped;  // the folder of the drive swapped for the link out
    bool viewer;          // the viewer's run, else the switch's
};

void PrintTo(const RaceCase& c, std::ostream* os) { *os << c.what; }

class DriveRace : public ::testing::TestWithParam<RaceCase> {};

// Many runs while the folder flips between itself and a link out: whatever
// moment each open, create and rename meets, nothing outside is written,
// created or read, and what the drive holds is its own.
TEST_P(DriveRace, NothingOutsideIsWrittenCreatedOrRead) {
    const RaceCase& c = GetParam();
    RaceDisk disk;
    const auto outsideBefore = test::snapshot(disk.outside);
    const fs::path dump = disk.top / "screen.txt";
    const auto args = disk.args(c.viewer ? "key 3\npoll\ntext " + dump.string() + "\nquit\n" : kSwitch);
    int copied = 0, shown = 0;
    for (int run = 0; run < 40; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        test::writeFile(disk.drive / "D" / "LIVE.BAT", RaceDisk::kOld);
        fs::remove(dump);
        Swapper swapper({{disk.drive / c.swapped, disk.drive / "X"}});
        const int status = waitFor(spawn(args));
        swapper.stop([](const fs::path& p) { return !fs::is_symlink(p); });
        // 53: the viewer met the link out, which leads to no file of the drive.
        // 1: the copy met the link out and failed.
        EXPECT_TRUE(status == 0 || status == 1 || status == 3 || (c.viewer && status == 53)) << status;

        ASSERT_EQ(test::snapshot(disk.outside), outsideBefore);
        const std::string live = test::readFile(disk.drive / "D" / "LIVE.BAT");
        EXPECT_TRUE(live == RaceDisk::kOld || live == RaceDisk::kNew) << live;
        copied += live == RaceDisk::kNew;
        for (const auto& entry : fs::recursive_directory_iterator(disk.drive))
            EXPECT_EQ(entry.path().filename().string().rfind(".vexa-copy-", 0), std::string::npos) << entry.path();
        if (c.viewer) {
            const std::string screen = test::readFile(dump);
            EXPECT_EQ(screen.find("OUTSIDE"), std::string::npos) << screen;
            shown += screen.find("INSIDE OLD") != std::string::npos;
        }
    }
    std::cout << c.what << ": of 40 runs " << copied << " copied, " << shown << " showed the live file\n";
}

INSTANTIATE_TEST_SUITE_P(Swaps, DriveRace,
                         ::testing::Values(RaceCase{"the live file's folder", "D", false},
                                           RaceCase{"the prepared file's folder", "P", false},
                                           RaceCase{"the viewer's file's folder", "D", true}),
                         [](const auto& info) { return test::caseName(info.param.what); });

// A FIFO swapped in for the live and the prepared file: no run waits on it.
TEST(DriveFifo, SwappedInNeverHangsARun) {
    RaceDisk disk;
    ASSERT_EQ(::mkfifo((disk.drive / "D" / "FIFO").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo((disk.drive / "P" / "FIFO").c_str(), 0644), 0);
    const auto isFile = [](const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)); };
    for (const std::string& lines : {kSwitch, std::string("key 3\npoll\nquit\n")}) {
        for (int run = 0; run < 25; ++run) {
            Swapper swapper({{disk.drive / "D" / "LIVE.BAT", disk.drive / "D" / "FIFO"},
                             {disk.drive / "P" / "PREP.WIN", disk.drive / "P" / "FIFO"}});
            const int status = waitFor(spawn(disk.args(lines)));
            swapper.stop(isFile);
            ASSERT_NE(status, kHung) << lines;
            // 53: the viewer met the FIFO, which is no file to open.
            // 1: the switch's copy met the FIFO and failed.
            EXPECT_TRUE(status == 0 || status == 1 || status == 3 || status == 53) << status;
            // The copy may have renamed itself over the FIFO's name: the FIFO
            // is then the old live file's name; make both as they were.
            for (const char* dir : {"D", "P"}) {
                const fs::path fifo = disk.drive / dir / "FIFO";
                if (!fs::is_fifo(fs::symlink_status(fifo))) {
                    fs::remove(fifo);
                    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
                }
            }
            if (!isFile(disk.drive / "D" / "LIVE.BAT")) test::writeFile(disk.drive / "D" / "LIVE.BAT", RaceDisk::kOld);
        }
    }
}

// As a user who is not root but is in the live file's group: the new live
// file keeps the group, so the group keeps its write access.
TEST(DriveOwnership, AGroupMembersSwitchKeepsTheGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a user and a group of the test's own";
    constexpr uid_t kUser = 4243;
    constexpr gid_t kGroup = 4242;
    RaceDisk disk;
    const fs::path live = disk.drive / "D" / "LIVE.BAT";
    for (const fs::path& p : {disk.top.path(), disk.drive, disk.drive / "D", live}) {
        ASSERT_EQ(::chown(p.c_str(), 0, kGroup), 0);
        ASSERT_EQ(::chmod(p.c_str(), fs::is_directory(p) ? 0775 : 0664), 0);
    }
    std::vector<std::string> args = disk.args(kSwitch);
    args.insert(args.begin(), {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
                               "--groups=" + std::to_string(kGroup)});
    ASSERT_EQ(waitFor(spawn(args)), 0);
    EXPECT_EQ(test::readFile(live), RaceDisk::kNew);
    struct stat st {};
    ASSERT_EQ(::stat(live.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kGroup);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

std::string attribute(const fs::path& file, const char* name) {
    char value[4096];
    const ssize_t n = ::lgetxattr(file.c_str(), name, value, sizeof value);
    return n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
}

// An ACL that lets another user write, and an attribute of the user's own:
// both are the live file's still once it is replaced.
TEST(DriveAttributes, AnAclAndAUserAttributeAreKept) {
    RaceDisk disk;
    const fs::path live = disk.drive / "D" / "LIVE.BAT";
    ::chmod(live.c_str(), 0640);
    const std::string quoted = "'" + live.string() + "'";
    if (std::system(("setfacl -m u:4244:rw " + quoted + " 2>/dev/null").c_str()) != 0 ||
        std::system(("setfattr -n user.vexa -v kept " + quoted + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no ACLs or user attributes on " << live.parent_path();
    const std::string acl = attribute(live, "system.posix_acl_access");
    struct stat before {};
    ::stat(live.c_str(), &before);

    ASSERT_EQ(waitFor(spawn(disk.args(kSwitch))), 0);
    EXPECT_EQ(test::readFile(live), RaceDisk::kNew);
    EXPECT_EQ(attribute(live, "system.posix_acl_access"), acl);
    EXPECT_EQ(attribute(live, "user.vexa"), "kept");
    struct stat after {};
    ::stat(live.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);  // the group bits are the ACL's mask, rw
}

// SIGTERM and SIGINT while a large file is copied: the temporary file goes,
// the live file stays as it was, and the run ends with 128 + the signal.
TEST(DriveSignals, EndingACopyRemovesItsTemporaryFile) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        RaceDisk disk;
        {
            std::string block(1 << 20, '\0');
            for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 1);
            std::FILE* f = std::fopen((disk.drive / "P" / "PREP.WIN").c_str(), "wb");
            for (int i = 0; i < 512; ++i) std::fwrite(block.data(), 1, block.size(), f);
            std::fclose(f);
        }
        const auto args = disk.args(kSwitch);
        bool hit = false;
        for (int attempt = 0; attempt < 10 && !hit; ++attempt) {
            const pid_t pid = spawn(args);
            bool seen = false;
            while (!seen && ::waitpid(pid, nullptr, WNOHANG) == 0) {
                for (const auto& entry : fs::directory_iterator(disk.drive / "D"))
                    seen = seen || entry.path().filename().string().rfind(".vexa-copy-", 0) == 0;
            }
            if (!seen) continue;  // the run ended before a copy was seen under way
            ::kill(pid, sig);
            const int status = waitFor(pid);
            if (test::readFile(disk.drive / "D" / "LIVE.BAT") != RaceDisk::kOld) continue;  // too late: copied
            hit = true;
            EXPECT_EQ(status, 128 + sig);
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(disk.drive / "D")) names.push_back(entry.path().filename());
            EXPECT_EQ(names, std::vector<std::string>{"LIVE.BAT"});
        }
        EXPECT_TRUE(hit) << "no signal came during a copy";
    }
}

}  // namespace
}  // namespace vexa
