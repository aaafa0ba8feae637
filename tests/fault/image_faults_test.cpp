// The Windows switch SIGKILLed at random moments while it copies inside a
// PC-98 hard-disk image: afterwards fsck.fat finds nothing worse than lost
// clusters in the partition, and mtools reads the startup file wholly old or
// wholly new.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "image_support.h"
#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using namespace vexa::test::img;
using Clock = std::chrono::steady_clock;

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

TEST(ImageFaults, KilledAtAnyMomentLeavesTheOldFileOrTheNewOne) {
    VEXA_NEED_IMAGE_TOOLS();
    test::TempDir top;
    const Geometry g{512, 17, 8, 200};
    const std::uint64_t at = 4096 + g.cylinderBytes(), size = 190 * g.cylinderBytes();
    const fs::path folder = top / "folder";
    test::writeZorvik(folder);
    const std::string oldBytes = noise(3 << 20, 1), newBytes = noise((3 << 20) + 1234, 2);
    test::writeFile(folder / "AUTOEXEC.BAT", oldBytes);
    test::writeFile(folder / "SETUP" / "AUTOEXEC.WIN", newBytes);
    const std::string volume =
        holding(top.path(), mkfs(top.path(), size, "-F 16 -S 1024 -s 2 -R 1 -f 2 -r 512 -M 0xF8"), folder);
    const std::string pristine = hdi(g, hardDisk(g, {{0x21, 1, 190, volume}}));
    const fs::path image = top / "game.hdi";
    test::writeFile(top / "input.txt", "key 1\npoll\nkey x\npoll\n");
    const std::vector<std::string> args{VEXA_BINARY, "--headless", "--drive", "A=" + image.string(), "--input",
                                        (top / "input.txt").string(), "--", "A:\\ZORVIK"};
    auto typed = [&] { return mtools("mtype", image, at, "::AUTOEXEC.BAT"); };

    spit(image, pristine);
    const auto start = Clock::now();
    ASSERT_EQ(test::waitForProcess(test::spawnProcess(args)), 0);
    const auto whole = Clock::now() - start;
    ASSERT_TRUE(typed().out == newBytes);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int old = 0, fresh = 0, lost = 0, midCopy = 0;
    for (int kill = 0; kill < 24; ++kill) {
        spit(image, pristine);
        const auto delay = std::chrono::duration_cast<Clock::duration>(
            whole * std::uniform_real_distribution<double>(0.0, 1.0)(random));
        SCOPED_TRACE("kill after " + std::to_string(std::chrono::duration<double, std::milli>(delay).count()) + " ms");
        const pid_t pid = test::spawnProcess(args);
        std::this_thread::sleep_for(delay);
        ::kill(pid, SIGKILL);
        test::waitForProcess(pid);

        const std::string after = slurp(image);
        ASSERT_EQ(after.size(), pristine.size());
        EXPECT_TRUE(after.compare(0, at, pristine, 0, at) == 0) << "outside the partition";
        const std::string part = after.substr(at, size);
        EXPECT_EQ(fsckTroubles(part, top.path()), "");
        lost += fsck(part, top.path()).status != 0;
        const std::string now = typed().out;
        EXPECT_TRUE(now == oldBytes || now == newBytes) << "the live file has " << now.size() << " bytes";
        old += now == oldBytes;
        midCopy += now == oldBytes && after != pristine;
        fresh += now == newBytes;
    }
    std::cout << "whole run " << std::chrono::duration<double, std::milli>(whole).count() << " ms; of 24 kills " << old
              << " left the old file (" << midCopy << " of them with the copy under way), " << fresh
              << " the new one, " << lost << " lost clusters\n";
    // Kills that all missed the copy would prove nothing.
    EXPECT_GT(midCopy, 0);
}

}  // namespace
}  // namespace vexa
