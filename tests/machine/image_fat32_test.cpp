// FAT32 volumes as Windows on PC-98 leaves them: the root a chain that
// grows, first clusters past 65,535 in two halves, the FSInfo sector's
// counts never claiming more than is true, and boot records refused by the
// field that is wrong. mtools and fsck.fat judge every volume written.
#include <gtest/gtest.h>

#include "recording_device.h"
#include "images/files.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "machine/dos/image/fat_volume.h"
#include "machine/posix/file_block_device.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

// mtools' view of a file of a volume held in memory.
std::string mtype(const fs::path& scratch, const std::string& volume, const std::string& file) {
    const fs::path v = scratch / "mtype.vol";
    writeFile(v, volume);
    const Shell r = mtools("mtype", v, 0, "'::" + file + "'");
    return r.status == 0 ? r.out : "<missing>";
}

std::uint32_t le32(const std::string& s, std::size_t at) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

TEST(ImageFat32, TheRootGrowsAndFirstClustersPast65535AreWholeForMtools) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    // The root's one cluster filled by mtools (16 entries), and all
    // but a few clusters below 65,536 taken by one big file.
    const fs::path v = dir / "v.vol";
    writeFile(v, fat32Volume(dir.path()));
    ASSERT_EQ(manyFiles(dir.path(), v, 16, "::/"), 0);
    writeFile(dir / "big", std::string(std::size_t{65530} * 512, 'b'));
    ASSERT_EQ(mtools("mcopy", v, 0, "'" + (dir / "big").string() + "' ::BIG.DAT").status, 0);
    RecordingDevice device(readFile(v));
    std::string error;
    auto fat = FatVolume::open(device, error);
    ASSERT_TRUE(fat) << error;
    EXPECT_EQ(fat->bootRecord().fatBits, 32);
    EXPECT_EQ(fat->read(fat->find({"F105.TXT"})), "F105.TXT");

    const std::string fresh(40 * 512 + 7, 'n');
    ASSERT_EQ(fat->replace({"NEW.DAT"}, fresh, 0, 0), ReplaceOutcome::Copied) << fat->failureReason();
    ASSERT_EQ(fat->replace({"F100.TXT"}, fresh, 0, 0), ReplaceOutcome::Copied) << fat->failureReason();
    const FatVolume::Found made = fat->find({"NEW.DAT"});
    EXPECT_GT(made.firstCluster, 65535u) << "the new file's clusters lie past the big one";
    EXPECT_EQ(fat->read(made), fresh);

    const std::string after = device.bytes();
    const BootRecord& boot = fat->bootRecord();
    EXPECT_LT(le32(after, boot.fatStart + 4 * boot.rootCluster) & 0x0FFFFFFF, 0x0FFFFFF8u) << "the root grew";
    EXPECT_EQ(fsckTroubles(after, dir.path()), "");
    EXPECT_EQ(mtype(dir.path(), after, "NEW.DAT"), fresh);
    EXPECT_EQ(mtype(dir.path(), after, "F100.TXT"), fresh);
    EXPECT_EQ(mtype(dir.path(), after, "F115.TXT"), "F115.TXT");
}

// Before the first FAT changes, the FSInfo counts become unknown, flushed
// with the data; after the last, they are put right (unflushed: either
// state is true). A FAT32 copy flushes as often as a FAT16 one.
TEST(ImageFat32, TheFsInfoCountsAreUnknownWhileTheFatsChangeAndTrueAfter) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path v = dir / "v.vol";
    writeFile(v, fat32Volume(dir.path()));
    writeFile(dir / "old", std::string(3000, 'o'));
    ASSERT_EQ(mtools("mcopy", v, 0, "'" + (dir / "old").string() + "' ::OLD.TXT").status, 0);
    const std::string before = readFile(v);
    const std::size_t info = 512 * (before[0x30] | before[0x31] << 8) + 488;
    ASSERT_NE(le32(before, info), 0xFFFFFFFFu) << "mtools keeps a count";
    RecordingDevice device(before);
    std::string error;
    auto fat = FatVolume::open(device, error);
    ASSERT_TRUE(fat) << error;
    ASSERT_EQ(fat->replace({"OLD.TXT"}, std::string(5000, 'n'), 0, 0), ReplaceOutcome::Copied);

    const auto& events = device.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0].offset, info) << "unknown before anything else is written";
    EXPECT_EQ(events[0].bytes, std::string(8, '\xFF'));
    const BootRecord& boot = fat->bootRecord();
    const auto firstFlush = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.flush; });
    const auto firstFat = std::find_if(events.begin(), events.end(), [&](const auto& e) {
        return !e.flush && e.offset >= boot.fatStart && e.offset < boot.fatStart + 2 * boot.fatBytes;
    });
    EXPECT_LT(firstFlush, firstFat) << "flushed before the FATs change";
    EXPECT_EQ(events.back().offset, info) << "the true counts last";
    EXPECT_FALSE(events.back().flush);
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.flush; }), 4);
    // fsck.fat finds the counts right: it names any count it would change.
    EXPECT_EQ(fsck(device.bytes(), dir.path()).status, 0) << fsck(device.bytes(), dir.path()).out;
    EXPECT_EQ(fsckTroubles(device.bytes(), dir.path()), "");

    // Already unknown: nothing to write before the change.
    std::string unknown = before;
    unknown.replace(info, 8, std::string(8, '\xFF'));
    RecordingDevice second(unknown);
    auto again = FatVolume::open(second, error);
    ASSERT_TRUE(again) << error;
    ASSERT_EQ(again->replace({"OLD.TXT"}, std::string(5000, 'n'), 0, 0), ReplaceOutcome::Copied);
    EXPECT_NE(second.events()[0].offset, info);
}

// The image file, the bytes read from it counted.
class CountingDevice : public BlockDevice {
public:
    explicit CountingDevice(BlockDevice& inner) : inner_(inner) {}
    std::uint64_t size() const override { return inner_.size(); }
    bool read(std::uint64_t offset, void* data, std::size_t n) override {
        read_ += n;
        return inner_.read(offset, data, n);
    }
    bool write(std::uint64_t offset, const void* data, std::size_t n) override {
        return inner_.write(offset, data, n);
    }
    bool flush() override { return inner_.flush(); }
    bool beginWrite() override { return inner_.beginWrite(); }
    void endWrite() override { inner_.endWrite(); }
    std::uint64_t bytesRead() const { return read_; }

private:
    BlockDevice& inner_;
    std::uint64_t read_ = 0;
};

// On a 4 GiB volume (two FATs of 4 MiB) a write, a removal and a refusal
// read only the FAT pieces their checks and chains pass through, never a
// FAT whole; mtools and fsck.fat find every count right after.
TEST(ImageFat32, WritesOnABigVolumeReadOnlyTheFatPiecesTheyUse) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path v = dir / "big.vol", game = dir / "game";
    ASSERT_EQ(sh("truncate -s 4G '" + v.string() + "' && mkfs.fat -F 32 -S 512 -s 8 -f 2 -M 0xF8 '" + v.string() +
                 "' >/dev/null")
                  .status,
              0);
    writeZorvik(game);
    writeFile(game / "OLD.TXT", std::string(9000, 'o'));
    for (const auto& e : fs::directory_iterator(game)) mtools("mcopy -s", v, 0, "'" + e.path().string() + "' ::/");
    std::string error;
    auto file = FileDevice::open(v.string(), error);
    ASSERT_TRUE(file) << error;
    CountingDevice device(*file);
    auto fat = FatVolume::open(device, error);
    ASSERT_TRUE(fat) << error;
    ASSERT_GE(fat->bootRecord().fatBytes, (4u << 20) - (16u << 10));
    constexpr std::uint64_t kFew = 256 << 10;
    struct Step {
        const char* what;
        std::function<ReplaceOutcome()> run;
        ReplaceOutcome expected;
    };
    const Step steps[] = {
        {"a new file", [&] { return fat->replace({"ZORVIK", "NEW.TXT"}, std::string(70000, 'n'), 0, 0); },
         ReplaceOutcome::Copied},
        {"a replacement", [&] { return fat->replace({"OLD.TXT"}, std::string(5000, 'r'), 0, 0); },
         ReplaceOutcome::Copied},
        {"a removal", [&] { return fat->remove({"ZORVIK", "NEW.TXT"}, false); }, ReplaceOutcome::Copied},
        {"a refusal", [&] { return fat->replace({"NOWHERE", "X.TXT"}, std::string("x"), 0, 0); },
         ReplaceOutcome::CreationError},
    };
    for (const Step& s : steps) {
        const std::uint64_t before = device.bytesRead();
        EXPECT_EQ(s.run(), s.expected) << s.what << ": " << fat->failureReason();
        EXPECT_LT(device.bytesRead() - before, kFew) << s.what;
    }
    file.reset();
    EXPECT_EQ(mtools("mtype", v, 0, "::OLD.TXT").out, std::string(5000, 'r'));
    const Shell judged = sh("fsck.fat -n '" + v.string() + "'");
    EXPECT_EQ(judged.status, 0) << judged.out;
    EXPECT_EQ(judged.out.find("ree cluster"), std::string::npos) << judged.out;
}

TEST(ImageFat32, TheBootRecordsLabelIsReadWhereFat32KeepsIt) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    std::string volume = fat32Volume(dir.path());
    ASSERT_EQ(static_cast<unsigned char>(volume[0x42]), 0x29) << "mkfs.fat writes the extended boot record";
    volume.replace(0x47, 11, "GAMES      ");
    RecordingDevice device(volume);
    std::string error;
    auto fat = FatVolume::open(device, error);
    ASSERT_TRUE(fat) << error;
    EXPECT_EQ(fat->label(), "GAMES") << "no label entry in the root: the boot record's";
}

TEST(ImageFat32, BootRecordsAreRefusedByTheFieldThatIsWrongAndUnmirroredFatsOnlyRead) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path v = dir / "v.vol";
    writeFile(v, fat32Volume(dir.path()));
    writeFile(dir / "a", "a\r\n");
    ASSERT_EQ(mtools("mcopy", v, 0, "'" + (dir / "a").string() + "' ::A.TXT").status, 0);
    const std::string good = readFile(v);
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int width;
        const char* says;  // "" when opened
    };
    const std::vector<Case> cases = {
        {"as mkfs.fat made it", 0, static_cast<unsigned char>(good[0]), 1, ""},
        {"a version other than 0.0", 0x2A, 1, 2, "FAT32 boot record does not add up (version)"},
        {"the root at cluster 0", 0x2C, 0, 4, "FAT32 boot record does not add up (root directory cluster)"},
        {"the root past the last cluster", 0x2C, 70000, 4, "(root directory cluster)"},
        {"FAT 3 active of 2", 0x28, 0x82, 2, "FAT32 boot record does not add up (active FAT)"},
        {"a FAT16 FAT size beside it", 0x16, 8, 2, "boot record does not add up"},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.width == 1   ? void(bytes[c.at] = static_cast<char>(c.value))
        : c.width == 2 ? put16(bytes, c.at, c.value)
                       : put32(bytes, c.at, c.value);
        RecordingDevice d(bytes);
        std::string error;
        const bool opened = FatVolume::open(d, error) != nullptr;
        EXPECT_EQ(opened, *c.says == '\0') << c.what << ": " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }

    // The second FAT the active one, the first left behind: read through the
    // second, and never written, as a copy would make them differ for good.
    std::string unmirrored = good;
    put16(unmirrored, 0x28, 0x81);
    RecordingDevice d(unmirrored);
    std::string error;
    auto fat = FatVolume::open(d, error);
    ASSERT_TRUE(fat) << error;
    EXPECT_EQ(fat->read(fat->find({"A.TXT"})), "a\r\n");
    EXPECT_EQ(fat->replace({"A.TXT"}, std::string("b"), 0, 0), ReplaceOutcome::CreationError);
    EXPECT_NE(fat->failureReason().find("not kept alike"), std::string::npos) << fat->failureReason();
    EXPECT_TRUE(d.events().empty());
}

}  // namespace
}  // namespace vexa::test
