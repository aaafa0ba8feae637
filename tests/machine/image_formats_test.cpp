// The floppy containers that keep their sectors by ID rather than in order
// (Virtual98 FDD, T98-Next NFD r0 and r1, D88 files of several disks):
// each read through our reader back to the volume that was put in, written
// the way its layout asks, refused when its layout does not add up, and
// whole runs of the program on them.
#include <gtest/gtest.h>

#include "images/d88_writer.h"
#include "images/files.h"
#include "images/mtools.h"
#include "images/nfd_writer.h"
#include "images/virtual98_fdd_writer.h"
#include "recording_device.h"
#include "machine/dos/image/container.h"
#include "machine/dos/memory_file.h"
#include "switch_run.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

const fs::path kDemo = fs::path(VEXA_SOURCE_DIR) / "examples" / "disk";

// A floppy volume whose every sector tells its number, so that a sector
// read from the wrong place shows.
std::string numbered() {
    std::string v(1261568, '\0');
    for (std::size_t s = 0; s < 1232; ++s) {
        const std::string tag = "sector " + std::to_string(s) + ";";
        for (std::size_t at = 0; at + tag.size() <= 1024; at += tag.size()) v.replace(s * 1024 + at, tag.size(), tag);
    }
    // Some sectors of one byte repeated, as free clusters are.
    for (std::size_t s = 600; s < 700; ++s) v.replace(s * 1024, 1024, std::string(1024, s % 2 ? '\0' : '\xE5'));
    return v;
}

std::string wholeDisk(Disk& d) {
    std::string all(d.bytes->size(), '\0');
    EXPECT_TRUE(d.bytes->read(0, all.data(), all.size()));
    return all;
}

TEST(ImageFormats, EachContainerGivesBackTheVolumePutIn) {
    const std::string one = numbered();
    std::string two = one;
    two.replace(0, 9, "the other");
    struct Case {
        const char* what;
        std::string image;
        unsigned disk;  // @N
        const char* format;
        std::string volume;
        unsigned disks;
        bool writeProtected;
    };
    const std::vector<Case> cases = {
        {"FDD", fdd(one), 0, "FDD", one, 1, false},
        {"FDD, write-protected", fdd(one, true), 0, "FDD", one, 1, true},
        {"NFD r0", nfd(one, false), 0, "NFD r0", one, 1, false},
        {"NFD r1 with retry copies and special data", nfd(one, true), 0, "NFD r1", one, 1, false},
        {"NFD r1, write-protected", nfd(one, true, true), 0, "NFD r1", one, 1, true},
        {"D88 of two disks, the first", d88(one) + d88(two), 0, "D88", one, 2, false},
        {"D88 of two disks, the second", d88(one) + d88(two), 2, "D88", two, 2, false},
        {"D88 of three disks, the third", d88(two) + d88(two, true) + d88(one, true), 3, "D88", one, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDevice file(c.image);
        std::string error;
        auto d = openContainer(file, error, c.disk);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->format, c.format);
        EXPECT_EQ(d->kind, DiskKind::Floppy);
        EXPECT_EQ(std::vector<std::uint32_t>({d->sectorSize, d->sectors, d->heads, d->cylinders}),
                  std::vector<std::uint32_t>({1024, 8, 2, 77}));
        EXPECT_EQ(d->disks, c.disks);
        EXPECT_EQ(d->disk, c.disk == 0 ? 1 : c.disk);
        EXPECT_EQ(d->writeProtected, c.writeProtected);
        EXPECT_TRUE(wholeDisk(*d) == c.volume);
        EXPECT_EQ(d->bytes->beginWrite(), !c.writeProtected);
        // The disks that image info lists are those that @N counts; no
        // other format has any.
        EXPECT_EQ(diskRecords(file).size(), std::string(c.format) == "D88" ? c.disks : 0u);
    }
}

// A sector that an FDD keeps only as its fill byte gets its data at the
// file's end, and its map entry is pointed there only once that data is
// flushed; a stored sector is written where it is.
TEST(ImageFormats, FddWritesAFillSectorAtTheEndAndPointsItsEntryThereAfterAFlush) {
    const std::string volume = numbered();
    const std::string image = fdd(volume);
    RecordingDevice file(image);
    std::string error;
    auto d = openFdd(file, error);
    ASSERT_TRUE(d) << error;
    ASSERT_TRUE(d->bytes->beginWrite());
    const std::size_t fill = 601 * 1024, stored = 5 * 1024;
    ASSERT_TRUE(d->bytes->write(fill + 100, "new", 3));
    ASSERT_TRUE(d->bytes->write(fill + 200, "more", 4)) << "a second write to the appended sector";
    ASSERT_TRUE(d->bytes->write(stored + 10, "here", 4));
    char seen[4];
    ASSERT_TRUE(d->bytes->read(fill + 200, seen, 4));
    EXPECT_EQ(std::string(seen, 4), "more") << "read before the flush";
    ASSERT_TRUE(d->bytes->flush());

    const auto& events = file.events();
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].offset, image.size()) << "appended";
    EXPECT_EQ(events[0].bytes.size(), 1024u);
    EXPECT_EQ(events[1].offset, image.size() + 200) << "in place once appended";
    EXPECT_FALSE(events[2].flush) << "a stored sector in place";
    EXPECT_TRUE(events[3].flush);
    EXPECT_LT(events[4].offset, 0xC3FCu) << "the map entry";
    EXPECT_EQ(events[4].bytes.size(), 4u);
    EXPECT_EQ(static_cast<std::uint32_t>(static_cast<unsigned char>(events[4].bytes[0]) |
                                         static_cast<unsigned char>(events[4].bytes[1]) << 8 |
                                         static_cast<unsigned char>(events[4].bytes[2]) << 16),
              image.size());
    EXPECT_TRUE(events[5].flush);

    std::string expected = volume;
    expected.replace(fill + 100, 3, "new").replace(fill + 200, 4, "more").replace(stored + 10, 4, "here");
    EXPECT_TRUE(unFdd(file.bytes()) == expected) << "read by the layout alone";
    RecordingDevice again(file.bytes());
    auto reopened = openFdd(again, error);
    ASSERT_TRUE(reopened) << error;
    EXPECT_TRUE(wholeDisk(*reopened) == expected);

    // A sector kept as its fill byte exists; one the map lacks does not.
    std::string gap = image;
    gap.replace(0xDC + 12 * (100 * 26 + 3), 12, std::string(12, '\xFF'));  // track 100's fourth ID
    RecordingDevice holey(gap);
    auto h = openFdd(holey, error);
    ASSERT_TRUE(h) << error;
    EXPECT_TRUE(h->bytes->holds(fill, 1024));
    EXPECT_TRUE(h->bytes->holds(99 * 8 * 1024, 8 * 1024));
    EXPECT_FALSE(h->bytes->holds(100 * 8 * 1024, 8 * 1024));
    EXPECT_EQ(h->bytes->fileOffset(fill), std::nullopt) << "kept as its fill byte";
    // Sector 5 is R 6 of track 0, the third ID of its track in the map.
    const auto* id = reinterpret_cast<const unsigned char*>(image.data() + 0xDC + 12 * 2);
    ASSERT_EQ(id[2], 6);
    EXPECT_EQ(h->bytes->fileOffset(stored + 10), (id[8] | id[9] << 8 | id[10] << 16) + 10u);
    EXPECT_FALSE(h->bytes->read(100 * 8 * 1024, std::string(8192, '\0').data(), 8192));

    // Nothing appended at all without a sector to fill.
    RecordingDevice plain(image);
    auto p = openFdd(plain, error);
    ASSERT_TRUE(p && p->bytes->beginWrite());
    ASSERT_TRUE(p->bytes->write(stored, "x", 1) && p->bytes->flush());
    EXPECT_EQ(plain.bytes().size(), image.size());
    EXPECT_EQ(plain.flushes(), 1);

    // A stored sector lies 4 bytes short of the host's 512-byte sectors: a
    // small write across a host boundary goes to a copy of the sector, its
    // next copy to where it was; a whole sector is written in place.
    RecordingDevice moved(image);
    auto m = openFdd(moved, error);
    ASSERT_TRUE(m && m->bytes->beginWrite());
    const std::uint64_t was = *m->bytes->fileOffset(stored);
    ASSERT_EQ(was % 512, 508u);
    ASSERT_TRUE(m->bytes->write(stored + 510, "boundary", 8) && m->bytes->flush());
    EXPECT_EQ(m->bytes->fileOffset(stored), image.size());
    EXPECT_EQ(moved.events()[0].offset, image.size());
    EXPECT_TRUE(moved.events()[1].flush) << "the copy on the medium before its entry points there";
    ASSERT_TRUE(m->bytes->write(stored, "boundary", 8) && m->bytes->flush());
    EXPECT_EQ(m->bytes->fileOffset(stored), was);
    expected = volume;
    expected.replace(stored + 510, 8, "boundary").replace(stored, 8, "boundary");
    EXPECT_TRUE(unFdd(moved.bytes()) == expected) << "the rest of the sector copied along";
    const std::string whole(1024, 'w');
    ASSERT_TRUE(m->bytes->write(stored, whole.data(), whole.size()) && m->bytes->flush());
    EXPECT_EQ(m->bytes->fileOffset(stored), was);
    EXPECT_EQ(moved.bytes().size(), image.size() + 1024);
}

// An NFD sector kept with retry copies reads from the first and is written
// to all of them, so that every reader of the image sees one content.
TEST(ImageFormats, NfdRetryCopiesAreAllWritten) {
    const std::string volume = numbered();
    const std::string image = nfd(volume, true);
    RecordingDevice file(image);
    std::string error;
    auto d = openNfd(file, error);
    ASSERT_TRUE(d && d->bytes->beginWrite()) << error;
    // Track 5 (cylinder 2, head 1), its third sector in the file: R 5.
    const std::size_t lba = 5 * 8 + 4;
    const std::string fresh(1024, 'r');
    ASSERT_TRUE(d->bytes->write(lba * 1024, fresh.data(), fresh.size()));
    const std::string after = file.bytes();
    EXPECT_EQ(after.size(), image.size());
    const std::size_t first = after.find(fresh);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(after.compare(first + 1024, 1024, fresh), 0) << "the retry copy follows";
    std::string expected = volume;
    expected.replace(lba * 1024, 1024, fresh);
    EXPECT_TRUE(unNfd(after) == expected);
}

TEST(ImageFormats, LayoutsThatDoNotAddUpAreRefusedWithTheirFault) {
    const std::string v = numbered();
    // D88: track table entries of the first disk at 0x20 + 4 t, each track
    // 8 sectors of 16 + 1024 bytes.
    auto d88Track = [&](int track, std::uint32_t at) {
        std::string i = d88(v);
        put32(i, 0x20 + 4 * track, at);
        return i;
    };
    std::string d88Sector = d88(v);
    put16(d88Sector, 0x2B0 + 153 * 8 * 1040 + 7 * 1040 + 14, 4000);  // the last sector's data runs past the disk
    std::string fddOverlap = fdd(v), fddPast = fdd(v), fddHeader = fdd(v);
    put32(fddOverlap, 0xDC + 8, 0xC3FC + 512);  // into the next stored sector's data
    put32(fddPast, 0xDC + 8, static_cast<std::uint32_t>(fddPast.size() - 1000));
    put32(fddHeader, 0xDC + 8, 0x100);
    std::string nfdHead = nfd(v, false), nfdShort = nfd(v, false), nfdTrack = nfd(v, true);
    put32(nfdHead, 0x110, static_cast<std::uint32_t>(nfdHead.size() + 1));
    nfdShort.resize(nfdShort.size() - 1);
    put32(nfdTrack, 0x120 + 4 * 3, static_cast<std::uint32_t>(nfdTrack.size()));
    struct Case {
        const char* what;
        std::string image;
        unsigned disk;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"D88: two tracks at one offset", d88Track(1, 0x2B0), 0, "D88 sectors overlap"},
        {"D88: a track inside another", d88Track(2, 0x2B0 + 8 * 1040 + 520), 0, "D88 sectors overlap"},
        {"D88: a track inside the header", d88Track(2, 0x100), 0, "outside the disk"},
        {"D88: a track past the disk", d88Track(2, 0x7FFFFFF), 0, "outside the disk"},
        {"D88: a sector past the disk", d88Sector, 0, "past the end of the disk"},
        {"D88: a third disk of two", d88(v) + d88(v), 3, "D88 file holds 2 disks: no disk 3"},
        {"D88: a second disk that is broken", d88(v) + d88Track(1, 0x2B0), 2, "disk 2: D88 sectors overlap"},
        {"FDD: sectors sharing data", fddOverlap, 0, "FDD sectors' data overlap"},
        {"FDD: data past the file", fddPast, 0, "FDD sector data outside the file"},
        {"FDD: data inside the header", fddHeader, 0, "FDD sector data outside the file"},
        {"NFD: a header longer than the file", nfdHead, 0, "NFD r0 header size outside the file"},
        {"NFD: data past the file", nfdShort, 0, "NFD r0 sector data past the end of the file"},
        {"NFD r1: a track outside the header", nfdTrack, 0, "NFD r1 track table points outside the header"},
    };
    for (const Case& c : cases) {
        RecordingDevice file(c.image);
        std::string error;
        EXPECT_FALSE(openContainer(file, error, c.disk)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

// The whole program on a D88 file of two disks, given as `@2`: the switch
// changes the second disk's startup file and not a byte of the first disk.
TEST(ImageFormats, TheSecondDiskOfAD88FileIsTheDriveAndTheFirstStaysAsItWas) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string empty = floppyVolume(dir.path()), demo = holding(dir.path(), empty, kDemo);
    const std::string first = d88(empty);
    const fs::path image = dir / "two.d88";
    writeFile(image, first + d88(demo));
    const SwitchRun s = runWindowsSwitch(image.string() + "@2");
    EXPECT_EQ(s.copyStatus, 0) << s.run.err;
    EXPECT_TRUE(s.said(kCopyDoneLine));
    const std::string after = readFile(image);
    EXPECT_TRUE(after.compare(0, first.size(), first) == 0) << "the first disk changed";
    const std::string volume = unD88(after, first.size());
    EXPECT_EQ(fsckTroubles(volume, dir.path()), "");
    writeFile(dir / "v", volume);
    EXPECT_EQ(mtools("mtype", dir / "v", 0, "::AUTOEXEC.BAT").out, readFile(kDemo / "SETUP" / "AUTOEXEC.WIN"));

    // The two disks are two volumes: two drives, not one volume twice.
    const RunResult both =
        runHeadless(image.string() + "@2", "key x\npoll\n", {"A:\\ZORVIK"}, {"--drive", "B=" + image.string() + "@1"});
    EXPECT_NE(both.status, 2) << both.err;
    EXPECT_EQ(both.err.find("already another drive"), std::string::npos) << both.err;
    const RunResult third = runHeadless(image.string() + "@3", "", {"A:\\ZORVIK"});
    EXPECT_EQ(third.status, 2);
    EXPECT_NE(third.err.find("D88 file holds 2 disks: no disk 3"), std::string::npos) << third.err;
}

// The switch on an image whose own flag forbids writing fails its copy as
// on a read-only file, and leaves the image byte for byte.
TEST(ImageFormats, AWriteProtectedImageFailsTheCopyAndStaysAsItWas) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string demo = holding(dir.path(), floppyVolume(dir.path()), kDemo);
    const std::pair<const char*, std::string> cases[] = {
        {"NFD r0", nfd(demo, false, true)},
        {"NFD r1", nfd(demo, true, true)},
        {"FDD", fdd(demo, true)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        const fs::path image = dir / "protected.img";
        writeFile(image, bytes);
        const SwitchRun s = runWindowsSwitch(image.string());
        EXPECT_EQ(s.copyStatus, 1);
        EXPECT_TRUE(s.said(kCopyFailedLine));
        EXPECT_EQ(s.run.status, 1);
        EXPECT_EQ(s.run.err,
                  "vexa: cannot copy A:\\SETUP\\AUTOEXEC.WIN to A:\\AUTOEXEC.BAT: A:\\AUTOEXEC.BAT: the image "
                  "is write-protected (drive A: is the image " +
                      image.string() + ")\n");
        EXPECT_TRUE(readFile(image) == bytes) << "the image changed";
    }
}

// A crafted D88 whose sectors share bytes is refused at --drive, before
// anything could be written through one sector into another.
TEST(ImageFormats, AD88WhoseSectorsShareBytesIsRefusedAtTheDrive) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    std::string bytes = d88(holding(dir.path(), floppyVolume(dir.path()), kDemo));
    put32(bytes, 0x20 + 4 * 40, 0x2B0 + 39 * 8 * 1040 + 1040);
    const fs::path image = dir / "crafted.d88";
    writeFile(image, bytes);
    const SwitchRun s = runWindowsSwitch(image.string());
    EXPECT_EQ(s.run.status, 2);
    EXPECT_NE(s.run.err.find("crafted.d88: D88 sectors overlap"), std::string::npos) << s.run.err;
    EXPECT_EQ(std::count(s.run.err.begin(), s.run.err.end(), '\n'), 1) << s.run.err;
    EXPECT_TRUE(readFile(image) == bytes);
}

}  // namespace
}  // namespace vexa::test
