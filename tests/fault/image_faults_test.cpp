// The Windows switch killed or terminated at random moments while it copies
// inside a PC-98 hard-disk image: afterwards fsck.fat finds nothing worse
// than lost clusters in the partition (after SIGTERM not even those), and
// mtools reads the startup file wholly old or wholly new.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <thread>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;
using Clock = std::chrono::steady_clock;

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

// An HDI whose partition holds the program's folder, a 3 MB startup file
// and a prepared one a little longer; and the switch run on it.
struct SwitchOnImage {
    test::TempDir top;
    const Geometry g{512, 17, 8, 200};
    const std::uint64_t at = 4096 + g.cylinderBytes(), size = 190 * g.cylinderBytes();
    const std::string oldBytes = noise(3 << 20, 1), newBytes = noise((3 << 20) + 1234, 2);
    const fs::path image = top / "game.hdi";
    std::string pristine;
    std::vector<std::string> args;
    Clock::duration whole{};

    SwitchOnImage() {
        const fs::path folder = top / "folder";
        test::writeZorvik(folder);
        test::writeFile(folder / "AUTOEXEC.BAT", oldBytes);
        test::writeFile(folder / "SETUP" / "AUTOEXEC.WIN", newBytes);
        const std::string volume =
            holding(top.path(), mkfs(top.path(), size, "-F 16 -S 1024 -s 2 -R 1 -f 2 -r 512 -M 0xF8"), folder);
        pristine = hdi(g, hardDisk(g, {{0x21, 1, 190, volume}}));
        test::writeFile(top / "input.txt", "key 1\npoll\nkey x\npoll\n");
        args = {VEXA_BINARY, "--headless", "--drive", "A=" + image.string(), "--input", (top / "input.txt").string(),
                "--",        "A:\\ZORVIK"};
        writeFile(image, pristine);
        const auto start = Clock::now();
        EXPECT_EQ(test::waitForProcess(test::spawnProcess(args)), 0);
        whole = Clock::now() - start;
        EXPECT_TRUE(live() == newBytes);
    }
    std::string live() { return mtools("mtype", image, at, "::AUTOEXEC.BAT").out; }
    std::string partition() { return readFile(image).substr(at, size); }
};

struct Tally {
    int old = 0, fresh = 0, midCopy = 0, lost = 0;
};

// `signal` at random moments of the switch, 24 times; after each, the checks.
Tally signalled(SwitchOnImage& s, int signal, const std::function<void(int status)>& after) {
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    Tally t;
    for (int n = 0; n < 24; ++n) {
        writeFile(s.image, s.pristine);
        const auto delay = std::chrono::duration_cast<Clock::duration>(
            s.whole * std::uniform_real_distribution<double>(0.0, 1.0)(random));
        SCOPED_TRACE("signal after " + std::to_string(std::chrono::duration<double, std::milli>(delay).count()) +
                     " ms");
        const pid_t pid = test::spawnProcess(s.args);
        std::this_thread::sleep_for(delay);
        ::kill(pid, signal);
        after(test::waitForProcess(pid));

        const std::string image = readFile(s.image);
        EXPECT_EQ(image.size(), s.pristine.size());
        EXPECT_TRUE(image.compare(0, s.at, s.pristine, 0, s.at) == 0) << "outside the partition";
        const std::string part = s.partition();
        EXPECT_EQ(fsckTroubles(part, s.top.path()), "");
        t.lost += fsck(part, s.top.path()).status != 0;
        const std::string now = s.live();
        EXPECT_TRUE(now == s.oldBytes || now == s.newBytes) << "the live file has " << now.size() << " bytes";
        t.old += now == s.oldBytes;
        t.fresh += now == s.newBytes;
        t.midCopy += now == s.oldBytes && image != s.pristine;
    }
    std::cout << "whole run " << std::chrono::duration<double, std::milli>(s.whole).count() << " ms; of 24 signals "
              << t.old << " left the old file (" << t.midCopy << " of them with the copy under way), " << t.fresh
              << " the new one, " << t.lost << " lost clusters\n";
    return t;
}

TEST(ImageFaults, KilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    VEXA_NEED_IMAGE_TOOLS();
    SwitchOnImage s;
    const Tally t = signalled(s, SIGKILL, [](int) {});
    // Kills that all missed the copy would prove nothing.
    EXPECT_GT(t.midCopy, 0);
}

// SIGTERM waits for the image to be whole: it abandons a copy before its
// commit, taking its chain out again, so not even lost clusters are left.
TEST(ImageFaults, TerminatedAtAnyMomentLeavesNotEvenLostClusters) {
    VEXA_NEED_IMAGE_TOOLS();
    SwitchOnImage s;
    const Tally t =
        signalled(s, SIGTERM, [](int status) { EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << status; });
    EXPECT_EQ(t.lost, 0);
}

// Another program renames a new file over the image while the switch runs,
// after vexa has opened it and before the copy: neither the file vexa opened
// nor the one that now has its name is written, and the copy fails.
TEST(ImageFaults, AnImageRenamedOverDuringARunIsNotWritten) {
    VEXA_NEED_IMAGE_TOOLS();
    test::TempDir top;
    const Geometry g{512, 17, 8, 40};
    const fs::path folder = top / "folder";
    test::writeZorvik(folder);
    test::writeFile(folder / "AUTOEXEC.BAT", "old\r\n");
    test::writeFile(folder / "SETUP" / "AUTOEXEC.WIN", "new\r\n");
    const std::string volume = holding(
        top.path(), mkfs(top.path(), 38 * g.cylinderBytes(), "-F 16 -S 512 -s 1 -R 1 -f 2 -r 512 -M 0xF8"), folder);
    const std::string pristine = hdi(g, hardDisk(g, {{0x21, 1, 38, volume}}));
    const fs::path image = top / "game.hdi", opened = top / "opened.hdi", other = top / "other.hdi";
    writeFile(image, pristine);
    writeFile(other, pristine);
    fs::create_hard_link(image, opened);
    struct stat want {};
    ASSERT_EQ(::stat(image.c_str(), &want), 0);
    // Polls enough to take about a second between the start and the copy;
    // the screen as the copy has ended, in the text dump.
    const fs::path screen = top / "screen.txt";
    test::writeFile(top / "input.txt",
                    "poll 15000000\nkey 1\npoll\ntext " + screen.string() + "\nkey x\npoll\nkey y\npoll\n");
    const pid_t pid = test::spawnProcess({VEXA_BINARY, "--headless", "--drive", "A=" + image.string(), "--input",
                                          (top / "input.txt").string(), "--", "A:\\ZORVIK"},
                                         60);
    // Once the image is open in the run, the other file takes its name.
    bool open = false;
    for (int tries = 0; tries < 10000 && !open; ++tries) {
        std::error_code ignored;
        for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
            struct stat st {};
            if (::stat(fd.path().c_str(), &st) == 0 && st.st_ino == want.st_ino && st.st_dev == want.st_dev)
                open = true;
        }
        if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(open);
    fs::rename(other, image);
    EXPECT_EQ(test::waitForProcess(pid) == 2, false);
    EXPECT_TRUE(readFile(image) == pristine) << "the file that took the image's name was written";
    EXPECT_TRUE(readFile(opened) == pristine) << "the file vexa opened was written";
    EXPECT_NE(readFile(screen).find("コピーできませんでした"), std::string::npos) << "the copy did not fail";
}

}  // namespace
}  // namespace vexa
