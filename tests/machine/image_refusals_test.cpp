// What an image drive refuses: images that cannot be drives, each with a
// line naming it, and copies that would harm the image, which leave it byte
// for byte as it was.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <gtest/gtest.h>

#include "images/anex86_writer.h"
#include "images/d88_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/populated.h"
#include "machine/dos/image/image_drive.h"
#include "machine/host_drives.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

TEST(ImageDrive, ImagesThatCannotBeDrivesAreRefusedWithALineNamingThem) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string flop = floppyVolume(dir.path());
    const Geometry g{512, 17, 8, 20};
    const std::string fat12 = mkfs(dir.path(), 8 * g.cylinderBytes(), "-F 12 -S 1024 -s 1");
    std::string fat32Floppy = flop;
    put16(fat32Floppy, 0x16, 0);
    put16(fat32Floppy, 0x11, 0);
    put32(fat32Floppy, 0x24, 2);
    put16(fat32Floppy, 0x28, 0);  // the FATs mirrored
    put16(fat32Floppy, 0x2A, 0);  // version 0
    put32(fat32Floppy, 0x2C, 0);  // the root's first cluster
    std::string tooLong = flop;
    put16(tooLong, 0x13, 2000);
    struct Case {
        const char* what;
        std::string image;
        int partition;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"garbage", std::string(300000, 'x'), 0, "not a disk image of a known format"},
        {"an empty file", "", 0, "not a disk image"},
        {"FAT32 boot record whose root is no cluster", fdi(fat32Floppy), 0,
         "FAT32 boot record does not add up (root directory cluster)"},
        {"boot record larger than its disk", fdi(tooLong), 0, "does not add up"},
        {"a FAT32 partition only, and another system's",
         hdi(g, hardDisk(g, {{0x61, 1, 8, fat12}, {0x44, 10, 8, fat12}})), 2,
         "no FAT partition 2 (the table holds 1 FAT partition; partition 2 is system id 0x44)"},
        {"an unknown system id", hdi(g, hardDisk(g, {{0x44, 1, 8, fat12}})), 0, "system id 0x44"},
        {"a partition that is not there", hdi(g, hardDisk(g, {{0x01, 1, 8, fat12}})), 2, "no FAT partition 2"},
        {"a FAT partition without a volume", hdi(g, hardDisk(g, {{0x01, 1, 8, ""}})), 0, "partition 1: "},
        {"a floppy's second volume", fdi(flop), 2, "one volume"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "bad.hdi";
        writeFile(file, c.image);
        std::string error;
        EXPECT_FALSE(openImageDrive(file.string(), c.partition, error)) << c.what;
        EXPECT_EQ(error.rfind(file.string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

// A copy that the drive refuses, changing nothing.
struct RefusedCopy {
    const char* what;
    std::function<std::string()> image;
    std::function<void(const fs::path&)> before;  // on the image file
    DrivePath path;
    std::size_t size;
    ReplaceOutcome outcome;
};

// The refused copies onto images of the floppy volume `flop`; one of them
// takes a lock on the image file into `held`.
std::vector<RefusedCopy> refusedCopies(const std::string& flop, int& held) {
    auto pokeVolume = [&](std::function<void(std::string&)> poke) {
        return [=] {
            std::string v = flop;
            poke(v);
            return fdi(v);
        };
    };
    return {
        {"read-only attribute",
         [&] { return fdi(flop); },
         [](const fs::path& f) { mtools("mattrib", f, 4096, "+r ::ZORVIK/VEXA.INI"); },
         {"ZORVIK", "VEXA.INI"},
         10,
         ReplaceOutcome::CreationError},
        // 7 of the 1221 clusters are taken, 3 of them by the old file: the new
        // one would fit once the old were freed, but not beside it.
        {"no room for old and new together",
         [&] { return fdi(flop); },
         nullptr,
         {"ZORVIK", "VEXA.INI"},
         1244000,
         ReplaceOutcome::DiskFull},
        {"no room for a new file", [&] { return fdi(flop); }, nullptr, {"BIG.DAT"}, 1250000, ReplaceOutcome::DiskFull},
        // Not even read whole: a source past the volume's whole data area is a full disk.
        {"more than the whole volume holds",
         [&] { return fdi(flop); },
         nullptr,
         {"BIG.DAT"},
         1221 * 1024 + 1,
         ReplaceOutcome::DiskFull},
        {"the two FATs differ",
         pokeVolume([](std::string& v) { v[1024 + 2 * 1024 + 100] = 0x12; }),
         nullptr,
         {"ZORVIK", "VEXA.INI"},
         10,
         ReplaceOutcome::CreationError},
        {"a lock held by another process",
         [&] { return fdi(flop); },
         [&](const fs::path& f) {
             held = ::open(f.c_str(), O_RDWR);
             ::flock(held, LOCK_EX);
         },
         {"ZORVIK", "VEXA.INI"},
         10,
         ReplaceOutcome::CreationError},
        {"a write-protected D88",
         [&] { return d88(flop, true); },
         nullptr,
         {"ZORVIK", "VEXA.INI"},
         10,
         ReplaceOutcome::CreationError},
        // Known before anything is written: no sector a write needs is missing.
        {"a D88 whose free clusters lack sectors",
         [&] {
             std::vector<int> missing;
             for (int track = 20; track < 120; ++track) missing.push_back(track * 8 + 3);
             return d88(flop, false, false, missing);
         },
         nullptr,
         {"BIG.DAT"},
         1150 * 1024,
         ReplaceOutcome::DiskFull},
        // Not written even by root, as a folder drive would not be.
        {"an image file without any write permission bit",
         [&] { return fdi(flop); },
         [](const fs::path& f) { fs::permissions(f, fs::perms::owner_read | fs::perms::group_read); },
         {"ZORVIK", "VEXA.INI"},
         10,
         ReplaceOutcome::CreationError},
        {"onto a directory", [&] { return fdi(flop); }, nullptr, {"ZORVIK", "SUB"}, 10, ReplaceOutcome::CreationError},
        {"into a missing directory",
         [&] { return fdi(flop); },
         nullptr,
         {"NONE", "A.TXT"},
         10,
         ReplaceOutcome::CreationError},
        {"a name that is no 8.3 name",
         [&] { return fdi(flop); },
         nullptr,
         {"LONGERNAME.TXT"},
         10,
         ReplaceOutcome::CreationError},
    };
}

TEST(ImageDrive, RefusedCopiesLeaveTheImageByteForByte) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string flop = floppy(dir.path());
    int held = -1;
    for (const RefusedCopy& c : refusedCopies(flop, held)) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "game.img";
        fs::remove(file);
        writeFile(file, c.image());
        if (c.before) c.before(file);
        const std::string image = readFile(file);
        std::string error;
        auto d = openImageDrive(file.string(), 0, error);
        ASSERT_TRUE(d) << error;
        // The dry check first: the same refusal for the same reason, and nothing written.
        EXPECT_EQ(d->wouldReplace(c.path, c.size), c.outcome);
        const std::string told = d->failureReason();
        EXPECT_FALSE(told.empty());
        EXPECT_TRUE(readFile(file) == image) << "the dry check changed the image";
        Bytes_ source(std::string(c.size, 'z'));
        EXPECT_EQ(d->replace(c.path, source), c.outcome);
        EXPECT_EQ(d->failureReason(), told);
        EXPECT_TRUE(readFile(file) == image) << "the image changed";
        if (held >= 0) {
            ::close(held);
            held = -1;
            EXPECT_EQ(d->wouldReplace(c.path, 1), ReplaceOutcome::Copied) << "once the lock is gone";
            EXPECT_TRUE(readFile(file) == image) << "the dry check changed the image";
            Bytes_ again("x");
            EXPECT_EQ(d->replace(c.path, again), ReplaceOutcome::Copied) << "once the lock is gone";
        }
    }
    // A file only where no name is: asked of host folders alone, refused
    // here with a reason, changing nothing.
    const fs::path file = dir / "game.img";
    writeFile(file, fdi(flop));
    std::string error;
    auto d = openImageDrive(file.string(), 0, error);
    ASSERT_TRUE(d) << error;
    Bytes_ source("x");
    EXPECT_EQ(d->create({"NEW.TXT"}, source), ReplaceOutcome::CreationError);
    EXPECT_NE(d->failureReason().find("host folder"), std::string::npos) << d->failureReason();
    EXPECT_TRUE(readFile(file) == fdi(flop));
}

TEST(ImageDrive, AReadOnlyImageFileIsReadButNotWritten) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path sub = dir / "ro", file = sub / "game.fdi";
    fs::create_directory(sub);
    writeFile(file, fdi(floppy(dir.path())));
    const std::string image = readFile(file);
    const std::string report = inChild([&]() -> std::string {
        // Root writes whatever the mode says: for root a read-only mount.
        if (::geteuid() != 0) {
            fs::permissions(file, fs::perms::owner_read);
        } else if (!privateMounts() || ::mount(sub.c_str(), sub.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                   ::mount(nullptr, sub.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            return "skip";
        }
        std::string error;
        auto d = openImageDrive(file.string(), 0, error);
        if (!d) return "not opened: " + error;
        if (content(*d, {"ZORVIK", "VEXA.INI"}) != pattern(2500, 'a')) return "not read";
        Bytes_ source("x");
        if (d->replace({"ZORVIK", "VEXA.INI"}, source) != ReplaceOutcome::CreationError) return "not refused";
        return "";
    });
    if (report == "skip") GTEST_SKIP() << "no read-only mount for root here";
    EXPECT_EQ(report, "");
    EXPECT_TRUE(readFile(file) == image);
}

}  // namespace
}  // namespace vexa::test
