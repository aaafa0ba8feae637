// What a volume's lookups read is kept from one to the next only while the
// image's stamp says that nothing changed: another program's change is
// always seen, whether it came in the same tick of the clock as the read
// or long after, and a lookup reads only what it needs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "recording_device.h"
#include "machine/dos/image/fat_volume.h"
#include "machine/dos/image/memory_device.h"
#include "machine/posix/file_block_device.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

// Until the file's last change lies a tick of its clock behind: no stamp.
std::optional<ChangeStamp> settledStamp(const BlockDevice& d) {
    for (int tries = 0; tries < 300; ++tries) {
        if (auto s = d.stamp()) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// `bytes` written at `at` of `file` by another descriptor, as another program would.
void writeAside(const fs::path& file, std::uint64_t at, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST(ImageStamp, AFileGivesNoneUntilItsLastChangeHasSettledAndANewOneAfterEveryWrite) {
    TempDir dir;
    const fs::path f = dir / "f";
    writeFile(f, std::string(4096, 'a'));
    std::string error;
    auto d = FileDevice::open(f.string(), error);
    ASSERT_TRUE(d) << error;
    const auto first = settledStamp(*d);
    ASSERT_TRUE(first) << "the file's change never settled";
    EXPECT_EQ(d->stamp(), first) << "nothing changed";
    // The same bytes again, at once: a change all the same, and too new to
    // be told from one more in the same tick.
    writeAside(f, 0, "a");
    const auto racing = d->stamp();
    EXPECT_TRUE(!racing || *racing != *first);
    const auto after = settledStamp(*d);
    ASSERT_TRUE(after);
    EXPECT_NE(*after, *first);
}

// A FAT16 volume file holding A.TXT (two clusters) and SUB\B.TXT, and
// where A.TXT's entry and its first FAT entry lie in it.
struct VolumeFile {
    TempDir dir;
    const fs::path v = dir / "v.vol";
    std::uint64_t entryAt = 0, fatEntryAt = 0;
    VolumeFile() {
        writeFile(v, hardDiskVolume(dir.path()));
        writeFile(dir / "a", std::string(1500, 'a'));
        writeFile(dir / "b", "b");
        mtools("mcopy", v, 0, "'" + (dir / "a").string() + "' ::A.TXT");
        mtools("mmd", v, 0, "::SUB");
        mtools("mcopy", v, 0, "'" + (dir / "b").string() + "' ::SUB/B.TXT");
        RecordingDevice copy(readFile(v));
        std::string error;
        auto fat = FatVolume::open(copy, error);
        const auto a = fat->find({"A.TXT"});
        entryAt = a.entryAt;
        fatEntryAt = fat->bootRecord().fatStart + 2 * a.firstCluster;
    }
};

TEST(ImageCache, ALookupSeesAnotherProgramsChangeAtOnceOrLater) {
    VEXA_NEED_IMAGE_TOOLS();
    struct Case {
        const char* what;
        bool settle;  // the change after the first reads' tick has passed
    };
    for (const Case c : {Case{"in the tick of the reads", false}, Case{"after it", true}}) {
        SCOPED_TRACE(c.what);
        VolumeFile vol;
        std::string error;
        auto device = FileDevice::open(vol.v.string(), error);
        ASSERT_TRUE(device) << error;
        auto fat = FatVolume::open(*device, error);
        ASSERT_TRUE(fat) << error;
        if (c.settle) {
            ASSERT_TRUE(settledStamp(*device));
        }
        ASSERT_EQ(fat->find({"A.TXT"}).size, 1500u);
        ASSERT_TRUE(fat->clustersOf(fat->find({"A.TXT"})));
        ASSERT_EQ(fat->find({"SUB", "B.TXT"}).kind, EntryKind::File);
        if (c.settle) {
            ASSERT_TRUE(device->stamp()) << "kept from here on";
        }

        // A.TXT renamed C.TXT, its first cluster marked free.
        writeAside(vol.v, vol.entryAt, "C" + std::string(7, ' ') + "TXT");
        writeAside(vol.v, vol.fatEntryAt, std::string(2, '\0'));
        EXPECT_EQ(fat->find({"A.TXT"}).kind, EntryKind::Missing);
        const auto renamed = fat->find({"C.TXT"});
        EXPECT_EQ(renamed.kind, EntryKind::File);
        EXPECT_FALSE(fat->clustersOf(renamed)) << "the chain is too short for the size now";
        EXPECT_NE(fat->damage().find("which the FAT calls free"), std::string::npos) << "the disk check reads it too";
        EXPECT_EQ(fat->find({"SUB", "B.TXT"}).kind, EntryKind::File);
    }
}

// A memory image counting the bytes read from it.
class CountingDevice : public MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    bool read(std::uint64_t offset, void* data, std::size_t n) override {
        bytesRead += n;
        return MemoryDevice::read(offset, data, n);
    }
    std::uint64_t bytesRead = 0;
};

TEST(ImageCache, LookupsReadOnlyThePiecesTheyPassAndKeepThemUntilAWrite) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path v = dir / "v.vol";
    writeFile(v, fat32Volume(dir.path()));
    mtools("mmd", v, 0, "::SUB");
    writeFile(dir / "b", std::string(3000, 'b'));
    mtools("mcopy", v, 0, "'" + (dir / "b").string() + "' ::SUB/B.TXT");
    const std::string volume = readFile(v);
    std::vector<std::uint8_t> bytes(volume.begin(), volume.end());
    CountingDevice device(bytes);
    std::string error;
    auto fat = FatVolume::open(device, error);
    ASSERT_TRUE(fat) << error;
    const std::uint64_t fatBytes = fat->bootRecord().fatBytes;

    device.bytesRead = 0;
    const auto b = fat->find({"SUB", "B.TXT"});
    ASSERT_EQ(b.size, 3000u);
    ASSERT_TRUE(fat->clustersOf(b));
    EXPECT_LT(device.bytesRead, fatBytes / 8) << "a lookup read most of the FAT";
    device.bytesRead = 0;
    EXPECT_EQ(fat->find({"SUB", "B.TXT"}).size, 3000u);
    EXPECT_TRUE(fat->clustersOf(b));
    EXPECT_EQ(fat->list({"SUB"}).size(), 1u);
    EXPECT_EQ(device.bytesRead, 0u) << "what the first lookups read was read again";

    // A copy writes: what was kept is gone, and the new file is found.
    ASSERT_EQ(fat->replace({"SUB", "NEW.TXT"}, std::string("new"), 0, 0), ReplaceOutcome::Copied)
        << fat->failureReason();
    device.bytesRead = 0;
    EXPECT_EQ(fat->read(fat->find({"SUB", "NEW.TXT"})), "new");
    EXPECT_GT(device.bytesRead, 0u);
}

// The real program: the startup file viewed, changed by mtools while the run
// waits at the menu, and viewed again.
TEST(ImageCache, TheViewerShowsAStartupFileThatAnotherProgramChangedDuringTheRun) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir top;
    const Geometry g{512, 17, 8, 40};
    const fs::path folder = top / "folder";
    writeZorvik(folder);
    writeFile(folder / "AUTOEXEC.BAT", "REM THE FIRST\r\n");
    const std::string volume = holding(
        top.path(), mkfs(top.path(), 38 * g.cylinderBytes(), "-F 16 -S 512 -s 1 -R 1 -f 2 -r 512 -M 0xF8"), folder);
    const fs::path image = top / "game.hdi", first = top / "first.txt", second = top / "second.txt";
    writeFile(image, hdi(g, hardDisk(g, {{0x21, 1, 38, volume}})));
    // The wait at the menu takes about two seconds.
    writeFile(top / "input.txt", "key 3\npoll\ntext " + first.string() +
                                     "\nkey esc\npoll\npoll 30000000\nkey 3\npoll\ntext " + second.string() + "\n");
    const pid_t pid = spawnProcess({VEXA_BINARY, "--headless", "--drive", "A=" + image.string(), "--input",
                                    (top / "input.txt").string(), "--", "A:\\ZORVIK"},
                                   60);
    for (int tries = 0; tries < 20000 && !fs::exists(first); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(fs::exists(first));
    writeFile(top / "new", "REM THE SECOND AND LONGER ONE\r\nREM AND A LINE MORE\r\n");
    ASSERT_EQ(
        mtools("mcopy -o", image, 4096 + g.cylinderBytes(), "'" + (top / "new").string() + "' ::AUTOEXEC.BAT").status,
        0);
    const bool inTime = !fs::exists(second);
    EXPECT_EQ(waitForProcess(pid), 3) << "the script ends at the menu";
    ASSERT_TRUE(inTime) << "mtools changed the image only after the second view";
    EXPECT_NE(readFile(first).find("REM THE FIRST"), std::string::npos);
    const std::string shown = readFile(second);
    EXPECT_NE(shown.find("REM THE SECOND AND LONGER ONE"), std::string::npos) << shown;
    EXPECT_NE(shown.find("REM AND A LINE MORE"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vexa::test
