// image convert killed or terminated at random moments while it writes a
// 64 MiB hard disk into another container: afterwards OUT is not there at
// all or is the whole of what an uninterrupted run writes, nothing else is
// left in the folder, and IN is byte for byte as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "test_support.h"

namespace vexa {
namespace {

namespace fs = std::filesystem;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;
using Clock = std::chrono::steady_clock;

void signalledConvert(int signal) {
    test::TempDir top;
    const Geometry g{512, 17, 8, 964};  // 64 MiB
    std::string disk = hardDisk(g, {});
    std::mt19937 noise(7);
    for (std::size_t i = g.sectorSize * 2; i < disk.size(); ++i) disk[i] = static_cast<char>(noise());
    const std::string pristine = hdi(g, disk);
    const fs::path in = top / "game.hdi", out = top / "game.nhd", reference = top / "whole" / "game.nhd";
    writeFile(in, pristine);
    fs::create_directory(top / "whole");
    const auto start = Clock::now();
    ASSERT_EQ(
        test::waitForProcess(test::spawnProcess({VEXA_BINARY, "image", "convert", in.string(), reference.string()})),
        0);
    const Clock::duration whole = Clock::now() - start;
    const std::string written = readFile(reference);

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    int none = 0, complete = 0;
    for (int n = 0; n < 24; ++n) {
        fs::remove(out);
        const auto delay = std::chrono::duration_cast<Clock::duration>(
            whole * std::uniform_real_distribution<double>(0.0, 1.1)(random));
        SCOPED_TRACE("signal after " + std::to_string(std::chrono::duration<double, std::milli>(delay).count()) +
                     " ms");
        const pid_t pid = test::spawnProcess({VEXA_BINARY, "image", "convert", in.string(), out.string()});
        std::this_thread::sleep_for(delay);
        ::kill(pid, signal);
        test::waitForProcess(pid);
        std::vector<std::string> left;
        for (const auto& [name, bytes] : test::snapshot(top.path())) left.push_back(name);
        std::vector<std::string> expected = {"game.hdi", "whole", "whole/game.nhd"};
        if (fs::exists(out)) expected.insert(expected.begin() + 1, "game.nhd");
        EXPECT_EQ(left, expected) << "something besides IN and OUT is left";
        if (fs::exists(out)) {
            EXPECT_TRUE(readFile(out) == written) << "OUT is there, but not whole";
            ++complete;
        } else {
            ++none;
        }
        EXPECT_TRUE(readFile(in) == pristine) << "IN changed";
    }
    std::cout << "whole run " << std::chrono::duration<double, std::milli>(whole).count() << " ms; of 24 signals "
              << none << " left no OUT, " << complete << " a whole one\n";
}

TEST(ConvertFaults, KilledAtAnyMomentLeavesNoOutOrAWholeOne) { signalledConvert(SIGKILL); }

TEST(ConvertFaults, TerminatedAtAnyMomentLeavesNoOutOrAWholeOne) { signalledConvert(SIGTERM); }

}  // namespace
}  // namespace vexa
