// The volumes of an image listed at one opening: each the volume that its
// number opens alone, or refused as it alone is, beside the slots of the
// partition table or of the file's disks.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "images/anex86_writer.h"
#include "images/d88_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "recording_device.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/image_volumes.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;

TEST(ImageVolumes, EachVolumeIsWhatItsNumberOpensAloneAndEverySlotIsListed) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Geometry g{512, 17, 8, 30};
    const std::string fat12 = mkfs(dir.path(), 8 * g.cylinderBytes(), "-F 12 -S 1024 -s 1"),
                      flop = floppyVolume(dir.path());
    std::string overlapping = d88(flop);
    put32(overlapping, 0x20 + 4 * 1, 0x2B0);  // the second track where the first is
    struct Case {
        const char* what;
        std::string image;
        std::vector<std::string> slots;  // each one's kind
        std::vector<bool> opened;        // each volume's, from 1
    };
    const std::vector<Case> cases = {
        {"a hard disk of four partitions, one another system's, one without a volume",
         hdi(g, hardDisk(g, {{0x01, 1, 8, fat12}, {0x10, 9, 1, ""}, {0x01, 10, 8, ""}, {0x11, 18, 8, fat12}})),
         {"FAT12", "system id 0x10", "FAT12", "FAT16"},
         {true, false, true}},
        {"a hard disk whose first FAT partition has no volume",
         hdi(g, hardDisk(g, {{0x01, 1, 8, ""}, {0x01, 10, 8, fat12}})),
         {"FAT12", "FAT12"},
         {false, true}},
        {"a hard disk without a FAT partition", hdi(g, hardDisk(g, {{0x10, 1, 8, fat12}})), {"system id 0x10"}, {}},
        {"a D88 file of three disks, the second broken",
         d88(flop) + overlapping + d88(flop),
         {"2HD floppy", "2HD floppy", "2HD floppy"},
         {true, false, true}},
        {"a D88 file of two disks, the first broken",
         overlapping + d88(flop),
         {"2HD floppy", "2HD floppy"},
         {false, true}},
        {"a floppy", fdi(flop), {}, {true}},
        {"no image", std::string(300000, 'x'), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ImageVolumes listed = volumesOf(std::make_unique<RecordingDevice>(c.image));
        std::vector<std::string> kinds;
        for (const ImageSlot& s : listed.slots) kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.slots);
        ASSERT_EQ(listed.volumes.size(), c.opened.size());
        // One past the last is refused alone too: the list holds every number.
        for (std::size_t n = 1; n <= c.opened.size() + 1; ++n) {
            SCOPED_TRACE("@" + std::to_string(n));
            std::string error;
            const auto alone = openImage(std::make_unique<RecordingDevice>(c.image), static_cast<int>(n), error);
            if (n == 1) {
                EXPECT_EQ(listed.refusal, alone ? "" : error);
            }
            if (n > c.opened.size()) {
                EXPECT_FALSE(alone);
                continue;
            }
            const ImageVolume& v = listed.volumes[n - 1];
            EXPECT_EQ(v.number, static_cast<int>(n));
            EXPECT_EQ(v.drive != nullptr, c.opened[n - 1]) << v.error;
            ASSERT_EQ(alone != nullptr, c.opened[n - 1]) << error;
            if (!alone) {
                EXPECT_EQ(v.error, error);
                continue;
            }
            EXPECT_TRUE(v.drive->sameVolume(*alone));
            EXPECT_EQ(v.drive->volume().bootRecord(), alone->volume().bootRecord());
            EXPECT_EQ(v.drive->disk().heads, alone->disk().heads);
        }
        // Handed on one at a time, the same volumes in the same order, and
        // none kept.
        std::vector<std::string> handed;
        const ImageVolumes streamed = volumesOf(std::make_unique<RecordingDevice>(c.image), [&](ImageVolume& v) {
            handed.push_back(std::to_string(v.number) + (v.drive ? " opened" : " " + v.error));
        });
        std::vector<std::string> kept;
        for (const ImageVolume& v : listed.volumes)
            kept.push_back(std::to_string(v.number) + (v.drive ? " opened" : " " + v.error));
        EXPECT_EQ(handed, kept);
        EXPECT_TRUE(streamed.volumes.empty());
        EXPECT_EQ(streamed.refusal, listed.refusal);
        EXPECT_EQ(streamed.slots.size(), listed.slots.size());
    }
}

// A medium that counts into `reads` the reads that start at each offset.
class CountingDevice : public RecordingDevice {
public:
    CountingDevice(std::string bytes, std::map<std::uint64_t, int>& reads)
        : RecordingDevice(std::move(bytes)), reads_(reads) {}
    bool read(std::uint64_t offset, void* data, std::size_t n) override {
        ++reads_[offset];
        return RecordingDevice::read(offset, data, n);
    }

private:
    std::map<std::uint64_t, int>& reads_;
};

// Listing a D88 file reads each disk as often as a file of two disks does,
// however many disks follow: no disk's opening reads the others' headers.
TEST(ImageVolumes, EachDiskOfAD88FileIsReadAsOftenHoweverManyFollow) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string disk = d88(floppyVolume(dir.path()));
    std::map<std::uint64_t, int> firstDisk;
    for (int disks : {2, 12}) {
        SCOPED_TRACE(disks);
        std::string file;
        for (int i = 0; i < disks; ++i) file += disk;
        std::map<std::uint64_t, int> all;
        int opened = 0;
        volumesOf(std::make_unique<CountingDevice>(file, all), [&](ImageVolume& v) { opened += v.drive != nullptr; });
        EXPECT_EQ(opened, disks);
        std::map<std::uint64_t, int> reads;
        for (const auto& [at, n] : all)
            if (at < disk.size()) reads[at] = n;
        if (firstDisk.empty()) firstDisk = reads;
        EXPECT_EQ(reads, firstDisk);
    }
}

}  // namespace
}  // namespace vexa::test
