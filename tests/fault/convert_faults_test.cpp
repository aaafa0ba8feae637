// image convert killed or terminated at random moments while it writes a
// 64 MiB hard disk into another container: afterwards OUT is not there at
// all or is the whole of what an uninterrupted run writes, nothing else is
// left in the folder, and IN is byte for byte as it was; and a disk that
// fills up under it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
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

// A folder that fills up while OUT is written: one line, status 1, and the
// folder as empty as it was.
TEST(ConvertFaults, AFullDiskLeavesNothingAndSaysSo) {
    VEXA_NEED_IMAGE_TOOLS();
    test::TempDir top;
    const fs::path in = top / "game.fdi", full = top / "full";
    writeFile(in, fdi(floppyVolume(top.path())));
    fs::create_directory(full);
    const std::string report = test::inChild([&]() -> std::string {
        if (!test::privateMounts() || ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=1m") != 0) return "skip";
        const test::RunResult r =
            test::runBinary({"image", "convert", in.string(), (full / "game.d88").string()}, top.path());
        std::string wrong;
        if (r.status != 1) wrong += "status " + std::to_string(r.status) + "; ";
        const std::string said = "vexa: image convert: cannot write " + (full / "game.d88").string() +
                                 ": No space left on device (nothing written)\n";
        if (r.err != said) wrong += "said '" + r.err + "', not '" + said + "'; ";
        if (!test::snapshot(full).empty()) wrong += "something is left in the folder; ";
        return wrong;
    });
    if (report == "skip") GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root)";
    EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace vexa
