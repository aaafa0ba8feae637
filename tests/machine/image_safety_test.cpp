// Images that are damaged, odd or large never cost another file: a damaged
// volume is read but never written, a partition is never written past the
// next one's start, geometries that a header or a partition's first
// cylinder leave in doubt are found by where the volume fits, and a copy of
// any size streams through little memory. Each shown on a small image from
// the tests' builders, mostly through the real program, checked byte for
// byte or with mtools and fsck.fat.
#include <gtest/gtest.h>

#include <functional>

#include "images/anex86_writer.h"
#include "images/damage.h"
#include "images/d88_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/memory_file.h"
#include "machine/host_drives.h"
#include "recording_device.h"
#include "switch_run.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;


std::string pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 61);
    return s;
}

TEST(ImageSafety, ADamagedVolumeIsReadButNeverWritten) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string sound = gameVolume(dir.path());
    const fs::path image = dir / "game.hdi";
    // The same switch on the sound volume copies.
    writeFile(image, hdi(kDisk, asDisk(sound)));
    EXPECT_EQ(runWindowsSwitch(image).copyStatus, 0);
    EXPECT_EQ(mtools("mtype", image, 4096 + kDisk.cylinderBytes(), "::AUTOEXEC.BAT").out, "new\r\n");
    for (const Damage& c : damages()) {
        SCOPED_TRACE(c.what);
        std::string volume = sound;
        Poke poke(volume);
        c.damage(poke);
        const std::string before = hdi(kDisk, asDisk(volume));
        writeFile(image, before);
        // The program reads its folder and shows its menu, the copy fails
        // and the image stays byte for byte.
        const SwitchRun s = runWindowsSwitch(image);
        EXPECT_EQ(s.copyStatus, 1);
        EXPECT_TRUE(s.said(kCopyFailedLine));
        EXPECT_NE(s.run.err.find("the volume is damaged: "), std::string::npos) << s.run.err;
        EXPECT_TRUE(readFile(image) == before);
        // A new file too, and the drive says why.
        std::string error;
        auto d = openImageDrive(image.string(), 0, error);
        ASSERT_TRUE(d) << error;
        MemoryFile source("x\r\n");
        EXPECT_EQ(d->replace({"NEW.TXT"}, source), ReplaceOutcome::CreationError);
        EXPECT_EQ(d->failureReason().rfind("the volume is damaged: ", 0), 0u) << d->failureReason();
        EXPECT_NE(d->failureReason().find(c.says), std::string::npos) << d->failureReason();
        EXPECT_TRUE(readFile(image) == before);
    }
}

// A directory chain through the whole volume, or round a loop, is read to
// 65,536 entries at most: the run starts, fails its copy and ends within a
// few megabytes.
TEST(ImageSafety, AFolderChainThroughTheWholeVolumeCostsLittle) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    // 2048-byte clusters: the chain runs through 128 MB, which read whole
    // would not fit the address space the run is given.
    const Geometry g{512, 63, 16, 262};
    std::string volume = mkfs(dir.path(), 260 * g.cylinderBytes(), "-F 16 -S 1024 -s 2 -R 1 -f 2 -r 512 -M 0xF8");
    const fs::path folder = dir / "game";
    writeZorvik(folder);
    writeFile(folder / "AUTOEXEC.BAT", "old\r\n");
    writeFile(folder / "SETUP" / "AUTOEXEC.WIN", "new\r\n");
    volume = holding(dir.path(), volume, folder);
    Poke poke(volume);
    // ZORVIK's chain runs on through every free cluster, each full of
    // entries that are not an end marker; the last links back to the first.
    const std::uint32_t zorvik = poke.first({"ZORVIK"});
    const std::uint64_t cluster = poke.boot.clusterBytes;
    std::uint32_t c = zorvik;
    for (std::uint32_t n = 2; n < poke.boot.clusters + 2; ++n) {
        if (n == zorvik || poke.next(n) != 0) continue;
        poke.link(c, n);
        volume.replace(poke.boot.dataStart + (n - 2) * cluster, cluster, std::string(cluster, 'Q'));
        c = n;
    }
    poke.link(c, zorvik);
    const fs::path image = dir / "game.hdi";
    const std::string before = hdi(g, hardDisk(g, {{0x21, 1, 260, volume}}));
    volume.clear();
    writeFile(image, before);
    writeFile(dir / "input.txt", "key 1\npoll\nkey x\npoll\nkey y\npoll\n");
    const RunResult r = runBinary(
        {"--headless", "--drive", "A=" + image.string(), "--input", "input.txt", "--trace", "trace.txt", "A:\\ZORVIK"},
        dir.path(), kAddressSanitizer ? 0 : 128u << 20);
    EXPECT_NE(r.status, 2) << r.err;
    EXPECT_NE(readFile(dir / "trace.txt").find("-> 1\n"), std::string::npos) << "the copy failed";
    EXPECT_NE(r.err.find("the volume is damaged: "), std::string::npos) << r.err;
    EXPECT_TRUE(readFile(image) == before);
}

// Partition 1's volume runs into partition 2: both are refused at --drive,
// each naming the other, and nothing of the image is written through either;
// where it stops short of partition 2, both open.
TEST(ImageSafety, AVolumeThatRunsIntoTheNextPartitionIsRefusedAndSoIsThatPartition) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Geometry g{512, 17, 8, 40};
    const std::string big = mkfs(dir.path(), 30 * g.cylinderBytes(), "-F 12 -S 1024 -s 1"),
                      small = mkfs(dir.path(), 5 * g.cylinderBytes(), "-F 12 -S 1024 -s 1");
    const fs::path image = dir / "two.hdi";
    writeFile(dir / "input.txt", "key x\npoll\n");
    struct Case {
        const char* what;
        std::uint32_t secondAt;  // partition 2's first cylinder; partition 1 starts at 1
        const char* first;       // what each says, empty when it opens
        const char* second;
    };
    const Case cases[] = {
        // The table gives partition 1 thirty cylinders, but partition 2 starts at its twentieth.
        {"overlapping", 20, "partition 1: its volume runs into partition 2",
         "partition 2: the volume of partition 1 runs into it"},
        {"one after the other", 31, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = hdi(g, hardDisk(g, {{0x01, 1, 30, big}, {0x01, c.secondAt, 5, small}}));
        writeFile(image, before);
        for (int n : {1, 2}) {
            SCOPED_TRACE(n);
            const std::string says = n == 1 ? c.first : c.second;
            const RunResult r = runBinary(
                {"--headless", "--drive", "A=" + image.string() + "@" + std::to_string(n), "--input", "input.txt"},
                dir.path());
            // Opened, it shows the banner: no tail was given.
            EXPECT_EQ(r.status, says.empty() ? 0 : 2) << r.err;
            EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
            std::string error;
            auto drive = openImageDrive(image.string(), n, error);
            EXPECT_EQ(drive == nullptr, !says.empty()) << error;
            if (!drive) continue;
            MemoryFile source("two\r\n");
            EXPECT_EQ(drive->replace({"TWO.TXT"}, source), ReplaceOutcome::Copied);
            const std::uint32_t at = n == 1 ? 1 : c.secondAt;
            EXPECT_EQ(mtools("mtype", image, 4096 + at * g.cylinderBytes(), "::TWO.TXT").out, "two\r\n");
        }
        if (*c.first) {
            EXPECT_TRUE(readFile(image) == before);
        }
    }
}

// Where the geometry is in doubt, the volume is found where it fits: a raw
// disk whose partition starts at sector 2 of cylinder 0 (every geometry gives
// the same start, only the true one holds the volume), and an HDI whose
// header's geometry is not the one its table was made in.
TEST(ImageSafety, AGeometryInDoubtIsTheOneTheVolumeFits) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Geometry truth{512, 32, 8, 17};
    struct Case {
        const char* what;
        std::string image;
        std::uint64_t volumeAt;
    };
    // Raw: IPL, table, the volume from sector 2 to the end of cylinder 16.
    std::string raw(truth.bytes(), '\0');
    raw.replace(4, 4, "IPL1");
    raw[512] = static_cast<char>(0xA0);
    raw[513] = static_cast<char>(0x81);
    raw[512 + 8] = 2;
    put16(raw, 512 + 14, 16);
    const std::string rawVolume = mkfs(dir.path(), truth.bytes() - 1024, "-F 12 -S 512 -s 4");
    raw.replace(1024, rawVolume.size(), rawVolume);
    // HDI: made at 8 x 32 from cylinder 1, its header saying 8 x 17.
    const std::string volume = mkfs(dir.path(), 16 * truth.cylinderBytes(), "-F 12 -S 1024 -s 1");
    const Geometry header{512, 17, 8, 32};
    ASSERT_EQ(header.bytes(), truth.bytes());
    const std::string hdiImage = hdi(header, hardDisk(truth, {{0x01, 1, 16, volume}}));
    const std::vector<Case> cases = {
        {"raw disk, partition from sector 2", raw, 1024},
        {"HDI whose header disagrees with its table", hdiImage, 4096 + truth.cylinderBytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path image = dir / "doubt.img";
        writeFile(image, c.image);
        std::string error;
        auto d = openImageDrive(image.string(), 0, error);
        ASSERT_TRUE(d) << error;
        MemoryFile source(pattern(5000, 'g'));
        ASSERT_EQ(d->replace({"FOUND.TXT"}, source), ReplaceOutcome::Copied) << d->failureReason();
        EXPECT_EQ(mtools("mtype", image, c.volumeAt, "::FOUND.TXT").out, pattern(5000, 'g'));
        const std::string after = readFile(image);
        EXPECT_EQ(after.substr(0, c.volumeAt), c.image.substr(0, c.volumeAt));
    }
}

// A D88 that lacks sectors under free clusters: the copy takes clusters that
// exist, and reads back whole.
TEST(ImageSafety, ACopyIntoAD88LackingSectorsTakesClustersThatExist) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path v = dir / "v";
    writeFile(v, floppyVolume(dir.path()));
    writeFile(dir / "old", "old\r\n");
    ASSERT_EQ(mtools("mcopy", v, 0, "'" + (dir / "old").string() + "' ::AUTOEXEC.BAT").status, 0);
    // Sectors 20 to 59 hold the first free clusters after the file's.
    std::vector<int> missing;
    for (int i = 20; i < 60; ++i) missing.push_back(i);
    const fs::path image = dir / "gaps.d88";
    writeFile(image, d88(readFile(v), false, false, missing));
    std::string error;
    auto d = openImageDrive(image.string(), 0, error);
    ASSERT_TRUE(d) << error;
    MemoryFile source(pattern(30000, 'd'));
    ASSERT_EQ(d->replace({"AUTOEXEC.BAT"}, source), ReplaceOutcome::Copied) << d->failureReason();
    auto again = openImageDrive(image.string(), 0, error);
    ASSERT_TRUE(again) << error;
    auto file = again->openRead({"AUTOEXEC.BAT"});
    ASSERT_TRUE(file);
    std::string back(40000, '\0');
    std::size_t got = 0;
    for (std::ptrdiff_t n; (n = file->read(back.data() + got, back.size() - got)) > 0;)
        got += static_cast<std::size_t>(n);
    back.resize(got);
    EXPECT_TRUE(back == pattern(30000, 'd'));
}

// The switch copies a 256 MB startup file inside an image under a 128 MB
// address-space limit: the copy streams.
TEST(ImageSafety, ABigCopyIntoAnImageStreams) {
    VEXA_NEED_IMAGE_TOOLS();
    if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
    TempDir dir;
    const Geometry g{512, 63, 16, 1100};  // 567 MB
    const fs::path v = dir / "v";
    writeFile(v, mkfs(dir.path(), 1090 * g.cylinderBytes(), "-F 16 -S 1024 -s 16 -R 1 -f 2 -r 512 -M 0xF8"));
    const fs::path folder = dir / "game";
    writeZorvik(folder);
    writeFile(folder / "AUTOEXEC.BAT", "old\r\n");
    fs::create_directories(folder / "SETUP");
    ASSERT_EQ(sh("head -c 268435456 /dev/urandom > '" + (folder / "SETUP" / "AUTOEXEC.WIN").string() + "'").status, 0);
    for (const auto& e : fs::directory_iterator(folder)) mtools("mcopy -s", v, 0, "'" + e.path().string() + "' ::/");
    // The disk is written around the volume file, never held whole here.
    const fs::path image = dir / "big.hdi";
    writeFile(image, hdi(g, hardDisk(g, {{0x21, 1, 1090, ""}})));
    const std::uint64_t at = 4096 + g.cylinderBytes();
    ASSERT_EQ(sh("dd if='" + v.string() + "' of='" + image.string() + "' bs=1M seek=" + std::to_string(at) +
                 " oflag=seek_bytes conv=notrunc status=none")
                  .status,
              0);
    fs::remove(v);
    writeFile(dir / "input.txt", "key 1\npoll\nkey x\npoll\nkey y\npoll\n");
    const RunResult r = runBinary(
        {"--headless", "--drive", "A=" + image.string(), "--input", "input.txt", "A:\\ZORVIK"}, dir.path(), 128u << 20);
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path out = dir / "out";
    ASSERT_EQ(mtools("mcopy", image, at, "::AUTOEXEC.BAT '" + out.string() + "'").status, 0);
    EXPECT_EQ(sh("cmp '" + (folder / "SETUP" / "AUTOEXEC.WIN").string() + "' '" + out.string() + "'").status, 0);
}

}  // namespace
}  // namespace vexa::test
