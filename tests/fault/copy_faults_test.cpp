// The environment switch under faults of the host: the process killed while
// it copies, a full disk, a destination that cannot be written. Afterwards
// the live file is the old one or the whole new one, and a failed copy is
// said on the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "switch_run.h"
#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    return bytes;
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VEXA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::spawnProcess(argv);
}

int waitFor(pid_t pid) { return test::waitForProcess(pid); }

// SIGKILL at random moments of a run that copies 20 MB over 20 MB. A kill
// during the copy may leave the copy's own temporary file beside the live
// file: never the live file, only ever part of the prepared one, and in the
// way of nothing (the next run copies as usual). It is documented, not cleaned.
TEST(CopyFaults, KilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    test::TempDir top;
    const fs::path drive = top / "drive";
    test::writeZorvik(drive);
    const std::string oldBytes = randomBytes(20 << 20, 1), newBytes = randomBytes((20 << 20) + 1234, 2);
    const fs::path live = drive / "AUTOEXEC.BAT", prepared = drive / "SETUP" / "AUTOEXEC.WIN";
    test::writeFile(live, oldBytes);
    test::writeFile(prepared, newBytes);
    test::writeFile(top / "input.txt", "key 1\npoll\nkey x\npoll\n");
    const std::vector<std::string> args{
        "--headless", "--drive", "A=" + drive.string(), "--input", (top / "input.txt").string(), "--", "A:\\ZORVIK"};

    const auto start = Clock::now();
    ASSERT_EQ(waitFor(spawn(args)), 0);
    const auto whole = Clock::now() - start;
    ASSERT_TRUE(test::readFile(live) == newBytes);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::regex leftoverName(R"(\.vexa-copy-(\d+)-\d+\.tmp)");
    int killedMidCopy = 0, killedAfter = 0;
    std::set<fs::path> kept;
    for (int kill = 0; kill < 24; ++kill) {
        test::writeFile(live, oldBytes);
        const auto delay = std::chrono::duration_cast<Clock::duration>(
            whole * std::uniform_real_distribution<double>(0.0, 1.0)(random));
        SCOPED_TRACE("kill after " + std::to_string(std::chrono::duration<double, std::milli>(delay).count()) + " ms");
        const pid_t pid = spawn(args);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        waitFor(pid);

        const std::string now = test::readFile(live);
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "the live file has " << now.size() << " bytes";
        killedAfter += now == newBytes;
        EXPECT_TRUE(test::readFile(prepared) == newBytes);
        for (const auto& entry : fs::directory_iterator(drive)) {
            const std::string name = entry.path().filename().string();
            if (name == "AUTOEXEC.BAT" || name == "SETUP" || name == "ZORVIK" || kept.count(entry.path())) continue;
            std::smatch m;
            ASSERT_TRUE(std::regex_match(name, m, leftoverName)) << name;
            EXPECT_EQ(m[1].str(), std::to_string(pid));
            const std::string part = test::readFile(entry.path());
            EXPECT_TRUE(newBytes.compare(0, part.size(), part) == 0) << name << " is no part of the prepared file";
            ++killedMidCopy;
            if (kill % 2 == 0) fs::remove(entry.path());
            else kept.insert(entry.path());  // in the way of the runs that follow
        }
    }
    std::cout << "whole run " << std::chrono::duration<double, std::milli>(whole).count() << " ms; of 24 kills "
              << killedMidCopy << " left the copy half done, " << killedAfter << " came after it\n";
    // Kills that all missed the copy would prove nothing.
    EXPECT_GT(killedMidCopy, 0);

    test::writeFile(live, oldBytes);
    EXPECT_EQ(waitFor(spawn(args)), 0);
    EXPECT_TRUE(test::readFile(live) == newBytes);
}

// A destination that cannot take the copy, made so in a child process of its
// own (mounts and modes stay there). The run goes on to the farewell screen;
// a dry run before it tells the same refusal.
struct Fault {
    const char* what;
    std::function<bool(const fs::path& dir)> make;  // false: cannot be made here
    std::string why;                                // the reason the host's line gives
};

const Fault kFaults[] = {
    {"full disk",
     [](const fs::path& dir) {
         return test::privateMounts() && ::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") == 0;
     },
     "the disk is full (No space left on device)"},
    {"read-only directory",
     [](const fs::path& dir) {
         // Root writes whatever the mode says: for root a read-only mount.
         if (::geteuid() != 0) return ::chmod(dir.c_str(), 0555) == 0;
         return test::privateMounts() && ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
     },
     ::geteuid() == 0 ? "the folder is on a read-only file system"
                      : "no permission to write in its folder (Permission denied)"},
    {"read-only live file", [](const fs::path& dir) { return ::chmod((dir / "AUTOEXEC.BAT").c_str(), 0444) == 0; },
     "it is read-only (no write permission for anyone)"},
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.what; }

class FaultyDestination : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultyDestination, LeavesTheLiveFileAndSaysSo) {
    test::TempDir top;
    const fs::path drive = top.path(), dir = drive / "LIVE";
    test::writeFile(drive / "ZORVIK" / "vexa.PAL", test::kZorvikPalette);
    test::writeFile(drive / "ZORVIK" / "vexa.ini",
                    "; settings\r\nvexa = A:\\LIVE\\AUTOEXEC.BAT\r\nwin = A:\\NEW.WIN\r\n");
    test::writeFile(drive / "NEW.WIN", std::string(2 << 20, 'n'));  // more than the full disk holds
    fs::create_directory(dir);

    const std::string report = test::inChild([&]() -> std::string {
        // The live file is written once the disk is there; for the read-only
        // directory, before it becomes so.
        if (std::string(GetParam().what) == "full disk") {
            if (!GetParam().make(dir)) return "skip";
            test::writeFile(dir / "AUTOEXEC.BAT", "old");
        } else {
            test::writeFile(dir / "AUTOEXEC.BAT", "old");
            if (!GetParam().make(dir)) return "skip";
        }
        const auto before = test::snapshot(dir);
        const std::string said =
            "vexa: cannot copy A:\\NEW.WIN to A:\\LIVE\\AUTOEXEC.BAT: A:\\LIVE\\AUTOEXEC.BAT: " + GetParam().why +
            " (drive A: is the folder " + drive.string() + ")\n";
        std::string wrong;
        // A dry run tells the same refusal first, and writes nothing.
        const test::SwitchRun dry = test::runWindowsSwitch(drive, {"--dry-run"});
        if (dry.run.status != 1) wrong += "dry run status " + std::to_string(dry.run.status) + "; ";
        if (dry.run.out != "would fail: " + said.substr(6)) wrong += "the dry run said '" + dry.run.out + "'; ";
        if (test::snapshot(dir) != before) wrong += "the dry run changed the directory; ";
        const test::SwitchRun s = test::runWindowsSwitch(drive);
        if (s.run.status != 1) wrong += "run status " + std::to_string(s.run.status) + "; ";
        if (s.run.err != said) wrong += "said '" + s.run.err + "', not '" + said + "'; ";
        if (s.copyStatus != 1) wrong += "copy status " + std::to_string(s.copyStatus) + "; ";
        if (!s.said(test::kCopyFailedLine)) wrong += "no failure written; ";
        if (s.screen.size() < 12 || s.screen[11] != std::string(33, ' ') + "  コピーできませんでした")
            wrong += "the screen does not show the failure; ";
        if (test::snapshot(dir) != before) wrong += "the directory changed; ";
        return wrong;
    });
    if (report == "skip") GTEST_SKIP() << GetParam().what << " cannot be made here (needs root)";
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(CopyFaults, FaultyDestination, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return test::caseName(info.param.what); });

// The image tool's get onto the same faulty destinations: the host file
// there stays as it was, nothing is left beside it, and the line says why.
class FaultyHostFile : public ::testing::TestWithParam<Fault> {};

TEST_P(FaultyHostFile, LeavesTheHostFileAndSaysSo) {
    test::TempDir top;
    const fs::path drive = top / "drive", dir = top / "LIVE";
    test::writeFile(drive / "NEW.WIN", std::string(2 << 20, 'n'));  // more than the full disk holds
    fs::create_directory(dir);
    const std::string report = test::inChild([&]() -> std::string {
        if (std::string(GetParam().what) == "full disk") {
            if (!GetParam().make(dir)) return "skip";
            test::writeFile(dir / "AUTOEXEC.BAT", "old");
        } else {
            test::writeFile(dir / "AUTOEXEC.BAT", "old");
            if (!GetParam().make(dir)) return "skip";
        }
        const auto before = test::snapshot(dir);
        const std::string host = (dir / "AUTOEXEC.BAT").string();
        const test::RunResult r = test::runBinary({"image", "get", drive.string(), "NEW.WIN", host}, top.path());
        std::string wrong;
        if (r.status != 1) wrong += "status " + std::to_string(r.status) + "; ";
        const std::string said = "vexa: image get: cannot write " + host + ": " + GetParam().why + "\n";
        if (r.err != said) wrong += "said '" + r.err + "', not '" + said + "'; ";
        if (test::snapshot(dir) != before) wrong += "the folder changed; ";
        return wrong;
    });
    if (report == "skip") GTEST_SKIP() << GetParam().what << " cannot be made here (needs root)";
    EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(ImageToolFaults, FaultyHostFile, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& info) { return test::caseName(info.param.what); });

}  // namespace
}  // namespace vexa
