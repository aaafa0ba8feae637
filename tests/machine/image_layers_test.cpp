// The layers of the image drive one by one: the block devices, each
// container reader, the partition table, boot records and 8.3 names.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "images/anex86_writer.h"
#include "images/d88_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/nhd_writer.h"
#include "images/virtual98_hdd_writer.h"
#include "recording_device.h"
#include "machine/dos/dos_names.h"
#include "machine/dos/image/block_device.h"
#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/container.h"
#include "machine/dos/image/fat_table.h"
#include "machine/dos/image/fat_volume.h"
#include "machine/dos/image/partition_table.h"
#include "machine/dos/image/volume_format.h"
#include "machine/posix/file_block_device.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

// One device stays open through the whole test, so each refusal or success below comes from the
// state of the lock at that moment and not from a fresh open.
TEST(ImageBlockDevice, FileWritesOnlyUnderItsLockAndAnotherLockRefusesIt) {
    TempDir dir;
    writeFile(dir / "f", std::string(4096, 'a'));
    std::string error;
    auto d = FileDevice::open((dir / "f").string(), error);
    ASSERT_TRUE(d) << error;
    EXPECT_FALSE(d->write(0, "b", 1)) << "a write outside beginWrite";
    {
        // The lock lives only for this block. Its destructor gives up the right to write, which
        // the refused write after the block depends on.
        const WriteLock lock(*d);
        ASSERT_TRUE(lock);
        EXPECT_TRUE(d->write(10, "bc", 2));
        EXPECT_TRUE(d->flush());
    }
    EXPECT_FALSE(d->write(0, "b", 1)) << "a write once the lock is gone";
    // Bytes 10 and 11 were written under the lock, so the four bytes from 9 on read a, b, c, a:
    // the write neither shifted nor touched its neighbours.
    EXPECT_EQ(readFile(dir / "f").substr(9, 4), "abca");

    // flock and fcntl locks held elsewhere each refuse the write lock.
    for (int kind = 0; kind < 2; ++kind) {
        // A second open gives a new open file description. flock and F_OFD_SETLK locks belong to
        // the description, not to the process, so this one conflicts with the device's own lock
        // although both are held here. A plain F_SETLK lock would not conflict within one process.
        const int fd = ::open((dir / "f").c_str(), O_RDWR);
        // The zeroed start and length mean the whole file, however long it is. F_OFD_SETLK also
        // requires l_pid to be 0.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(kind == 0 ? ::flock(fd, LOCK_EX) : ::fcntl(fd, F_OFD_SETLK, &whole), 0);
        EXPECT_FALSE(WriteLock(*d)) << (kind == 0 ? "flock" : "fcntl");
        ::close(fd);
        // Closing the only descriptor of that description dropped its lock. The temporary
        // WriteLock ends with this statement, so the next round starts with the file unlocked.
        EXPECT_TRUE(WriteLock(*d));
    }
    EXPECT_FALSE(FileDevice::open((dir / "none").string(), error));
    EXPECT_FALSE(FileDevice::open(dir.path().string(), error)) << "a directory";
}

// The base is filled with dots, so a byte that lands outside its window or extent shows up in the
// base's content.
TEST(ImageBlockDevice, WindowsAndMapsReachOnlyTheirBytes) {
    RecordingDevice base(std::string(100, '.'));
    // Window offset 0 is base offset 10, and the window is 20 bytes long. A read of 4 at 16 ends
    // exactly at 20 and is allowed; one at 17 would end at 21 and is refused whole, not shortened.
    WindowDevice w(base, 10, 20);
    char c[4];
    EXPECT_TRUE(w.read(16, c, 4));
    EXPECT_FALSE(w.read(17, c, 4)) << "past the window";
    EXPECT_TRUE(w.write(0, "xy", 2));
    EXPECT_EQ(base.bytes().substr(9, 4), ".xy.");

    // This window claims bytes 96 to 105 of a base that ends at 100, and the last argument lets it
    // do so. Reading 4 bytes at offset 2 takes base bytes 98 and 99, then two zeros.
    WindowDevice tail(base, 96, 10, true);
    ASSERT_TRUE(tail.read(2, c, 4)) << "zeros past the base's end";
    EXPECT_EQ(std::string(c, 4), std::string("..\0\0", 4));

    // Each extent is the offset in the device, the offset in the base and the length. Device bytes
    // 0-3 lie at base 50-53 and bytes 8-11 at base 20-23, so a write at 2 lands at 52. The extents
    // need not follow the base's order.
    MappedDevice m(base, {{0, 50, 4}, {8, 20, 4}}, 12, false);
    EXPECT_TRUE(m.write(2, "12", 2));
    // Byte 3 is mapped and byte 4 is not; one missing byte fails the whole read.
    EXPECT_FALSE(m.read(3, c, 2)) << "bytes 4-7 do not exist";
    EXPECT_TRUE(m.write(8, "ab", 2));
    EXPECT_EQ(base.bytes().substr(50, 4), "..12");
    EXPECT_EQ(base.bytes().substr(20, 2), "ab");
    MappedDevice locked(base, {{0, 50, 4}}, 4, true);
    EXPECT_FALSE(locked.beginWrite()) << "write-protected";
}

// One image and what the reader must report for it. The build function gets the scratch directory
// because some volumes are made with outside tools.
struct ContainerCase {
    const char* what;
    std::function<std::string(const fs::path&)> build;
    const char* format;
    DiskKind kind;
    Geometry geometry;
};

// The reader is handed a bare device with no file name, so it has only the bytes to tell one
// format from another.
TEST(ImageContainers, EachFormatIsKnownByContentAndGivesItsSectorsInOrder) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Geometry hd{512, 17, 8, 20};
    // A disk of 20 cylinders with one FAT12 partition that starts at cylinder 1 and takes 10
    // cylinders. A cylinder is 512 * 17 * 8 = 69,632 bytes, so the file system is made 696,320
    // bytes long to fill the partition exactly.
    auto disk = [&](const fs::path& d) {
        return hardDisk(hd, {{0x11, 1, 10, mkfs(d, 10 * hd.cylinderBytes(), "-F 12 -S 1024 -s 1")}});
    };
    // Geometries are sector size, sectors, heads, cylinders. The D88 of 160 tracks must still
    // report 77 cylinders, not the 80 that 160 tracks on two heads would make. A raw hard disk has
    // no header to state a geometry, so all four of its values are expected as 0.
    const std::vector<ContainerCase> cases = {
        {"fdi", [](const fs::path& d) { return fdi(floppyVolume(d)); }, "FDI/HDI", DiskKind::Either, {1024, 8, 2, 77}},
        {"hdi", [&](const fs::path& d) { return hdi(hd, disk(d)); }, "FDI/HDI", DiskKind::Either, hd},
        {"nhd", [&](const fs::path& d) { return nhd(hd, disk(d)); }, "NHD", DiskKind::HardDisk, hd},
        {"hdd", [&](const fs::path& d) { return hdd(hd, disk(d)); }, "HDD", DiskKind::HardDisk, hd},
        {"d88", [](const fs::path& d) { return d88(floppyVolume(d)); }, "D88", DiskKind::Floppy, {1024, 8, 2, 77}},
        {"d88 of 160 tracks",
         [](const fs::path& d) { return d88(floppyVolume(d), false, true); },
         "D88",
         DiskKind::Floppy,
         {1024, 8, 2, 77}},
        {"raw floppy",
         [](const fs::path& d) { return floppyVolume(d); },
         "raw floppy",
         DiskKind::Floppy,
         {1024, 8, 2, 77}},
        {"raw hard disk",
         [&](const fs::path& d) { return disk(d); },
         "raw hard disk",
         DiskKind::HardDisk,
         {0, 0, 0, 0}},
    };
    for (const ContainerCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string image = c.build(dir.path());
        RecordingDevice file(image);
        std::string error;
        auto d = openContainer(file, error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->format, c.format);
        EXPECT_EQ(d->kind, c.kind);
        EXPECT_EQ(d->sectorSize, c.geometry.sectorSize);
        EXPECT_EQ(d->sectors, c.geometry.sectors);
        EXPECT_EQ(d->heads, c.geometry.heads);
        EXPECT_EQ(d->cylinders, c.geometry.cylinders);
        // A floppy reads whole as its volume, in sector order whatever the
        // order of the sectors in the file; a short HDD file reads on as zeros.
        const std::string volume = c.kind == DiskKind::HardDisk || c.format == std::string("FDI/HDI")
                                       ? std::string()
                                       : floppyVolume(dir.path());
        // Only the D88 and raw floppy cases get here. The volume is built a second time for the
        // comparison, so floppyVolume must give the same bytes on each call.
        if (!volume.empty()) {
            std::string all(d->bytes->size(), '\0');
            ASSERT_TRUE(d->bytes->read(0, all.data(), all.size()));
            EXPECT_TRUE(all == volume);
        }
        std::string last(512, '\0');
        EXPECT_TRUE(d->bytes->read(d->bytes->size() - 512, last.data(), last.size()))
            << "short HDD file reads as zeros";
    }
}

// A file with a recognised signature must be refused with a message about its own format; one that
// matches nothing gets the general message about known formats.
TEST(ImageContainers, GarbageAndBrokenHeadersAreRefusedWithAReason) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* says;
    };
    std::string nhdBad(1024, '\0');
    // The length is given so that the signature's closing zero byte is counted. All other bytes of
    // the header stay zero, and so does its geometry.
    nhdBad.replace(0, 15, std::string("T98HDDIMAGE.R0\0", 15));
    // Room for the disk header of 0x2B0 bytes and one 16-byte sector header, with no sector data
    // at all: 704 bytes. The size field agrees with that, so the fault lies in the track alone.
    std::string d88Bad(0x2B0 + 16, '\0');
    put32(d88Bad, 0x1C, static_cast<std::uint32_t>(d88Bad.size()));
    put32(d88Bad, 0x20, 0x2B0);
    put16(d88Bad, 0x2B0 + 4, 8);  // eight sectors announced, one present
    put16(d88Bad, 0x2B0 + 14, 1024);
    // The geometry comes to 512 * 17 * 8 * 2 = 139,264 bytes, against the 1000 given as the size.
    // The mismatch leaves the file unrecognised, and it is refused just as plain text is.
    std::string anexBad = anex86Header(0, 4096, 1000, 512, 17, 8, 2) + std::string(1000, '\0');
    const std::vector<Case> cases = {
        {"nothing", "", "known format"},
        {"text", std::string(5000, 'x'), "known format"},
        {"NHD with no geometry", nhdBad, "NHD"},
        {"D88 whose sectors run past its end", d88Bad, "D88"},
        {"Anex86 header whose sizes disagree", anexBad, "known format"},
    };
    for (const Case& c : cases) {
        RecordingDevice file(c.bytes);
        std::string error;
        EXPECT_FALSE(openContainer(file, error)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

// Two geometries are used so that a fixed sector or cylinder size in the reader would show:
// cylinder 3 starts at byte 208,896 on the first disk and at 101,376 on the second.
TEST(ImagePartitionTable, StartsComeFromTheDisksOwnGeometryInTableOrder) {
    for (const Geometry g : {Geometry{512, 17, 8, 40}, Geometry{256, 33, 4, 40}}) {
        std::string disk = hardDisk(g, {{0x21, 3, 10, {}}, {0x61, 13, 5, {}}, {0x01, 20, 4, {}}});
        // A start in the middle of a cylinder: sector 5, head 2 of cylinder 30.
        const std::size_t e = g.sectorSize + 3 * 32;
        disk[e + 1] = 0x11;
        disk[e + 8] = 5;
        disk[e + 9] = 2;
        put16(disk, e + 10, 30);
        RecordingDevice d(disk);
        // Heads come before sectors in this call, the reverse of their order in Geometry. Swapping
        // them would go unnoticed for starts on a cylinder boundary, but not for the fourth entry.
        const auto table = readPartitionTable(d, g.sectorSize, g.heads, g.sectors);
        ASSERT_TRUE(table);
        ASSERT_EQ(table->size(), 4u);
        EXPECT_EQ((*table)[0].start, 3 * g.cylinderBytes());
        // The end is exclusive: 3 + 10 cylinders gives the start of cylinder 13.
        EXPECT_EQ((*table)[0].end, 13 * g.cylinderBytes());
        EXPECT_EQ((*table)[0].kind(), "FAT16");
        EXPECT_TRUE((*table)[1].fat());
        EXPECT_EQ((*table)[1].kind(), "FAT32");
        EXPECT_EQ((*table)[2].kind(), "FAT12");
        // On the first disk this is ((30 * 8 + 2) * 17 + 5) * 512 = 2,108,928. Sector and head
        // count from 0.
        EXPECT_EQ((*table)[3].start, ((30ull * g.heads + 2) * g.sectors + 5) * g.sectorSize);
        // Slots count from 1, while the vector's index counts from 0.
        EXPECT_EQ((*table)[3].slot, 4);
    }
}

TEST(ImageFatVolume, BootRecordsThatDoNotAddUpAreRefused) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string good = floppyVolume(dir.path());
    struct Case {
        const char* what;
        std::function<void(std::string&)> poke;
        const char* says;
    };
    // Each case damages a fresh copy of one good volume. An empty message means that the record
    // must still be accepted.
    const std::vector<Case> cases = {
        {"accepted as it is", [](std::string&) {}, ""},
        {"no 0x55AA, an odd jump, no geometry",
         [](std::string& v) {
             // The signature, the jump's first byte and the sectors and heads at 0x18 and 0x1A
             // aren't needed to find the FATs, the root or the data, so a volume without them must
             // open.
             v[510] = v[511] = 0;
             v[0] = 0x90;
             put16(v, 0x18, 0);
             put16(v, 0x1A, 0);
         },
         ""},
        {"FAT32",
         [](std::string& v) {
             // FAT32 is marked by a zero 16-bit FAT length with the real length in the 32-bit
             // field at 0x24, and by a root directory of no fixed entries. All three are set so
             // that the record is refused as FAT32 and not as nonsense.
             put16(v, 0x16, 0);
             put16(v, 0x11, 0);
             put32(v, 0x24, 9);
         },
         "FAT32"},
        {"sector size 3000", [](std::string& v) { put16(v, 0x0B, 3000); }, "bytes per sector"},
        {"larger than its medium", [](std::string& v) { put16(v, 0x13, 4000); }, "larger"},
        {"no FATs", [](std::string& v) { v[0x10] = 0; }, "FATs"},
        {"zeros", [](std::string& v) { v.assign(v.size(), '\0'); }, "does not add up"},
    };
    for (const Case& c : cases) {
        std::string v = good;
        c.poke(v);
        RecordingDevice d(v);
        std::string error;
        const auto boot = readBootRecord(d, error);
        EXPECT_EQ(boot.has_value(), *c.says == '\0') << c.what << ": " << error;
        // Finding an empty string succeeds in any text, so this line checks nothing for the
        // accepted cases; the line above decides those.
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
        if (boot) {
            EXPECT_EQ(boot->sectorSize, 1024u);
            EXPECT_EQ(boot->fatBits, 12);
            // The 1232 sectors lose 1 reserved, 2 FATs of 2 sectors and 6 of root directory (192
            // entries * 32 bytes / 1024), which leaves 1221 clusters of one sector.
            EXPECT_EQ(boot->clusters, 1221u);
        }
    }
}

TEST(ImageFatVolume, NewVolumesReadBackThroughTheirBootRecordsFields) {
    struct Case {
        const char* what;
        std::uint32_t sectorSize, sectors, rootEntries;
        std::uint8_t media;
        const char* label;
        int fatBits;
    };
    // 66,000 sectors don't fit the 16-bit count of the boot record, so that case goes through the
    // 32-bit count. A null label stands for a volume without one, which must read back as an empty
    // string.
    const std::vector<Case> cases = {
        {"a 2HD floppy", 1024, 1232, 192, 0xFE, nullptr, 12},
        {"a hard disk partition", 1024, 40 * 1024, 512, 0xF8, "GAME", 16},
        {"more than 65,535 sectors", 512, 66000, 512, 0xF8, "BIG VOLUME", 16},
    };
    for (const Case& c : cases) {
        RecordingDevice d(formatVolume(c.sectorSize, c.sectors, c.rootEntries, c.media, 8, 2, 0, c.label));
        std::string error;
        const auto boot = readBootRecord(d, error);
        ASSERT_TRUE(boot) << c.what << ": " << error;
        EXPECT_EQ(boot->sectorSize, c.sectorSize) << c.what;
        EXPECT_EQ(boot->totalSectors, c.sectors) << c.what;
        EXPECT_EQ(boot->rootEntries, c.rootEntries) << c.what;
        EXPECT_EQ(boot->reserved, 1u) << c.what;
        EXPECT_EQ(boot->fats, 2u) << c.what;
        EXPECT_EQ(boot->fatBits, c.fatBits) << c.what;
        EXPECT_TRUE(boot->mirrored) << c.what;
        const auto volume = FatVolume::open(d, error);
        ASSERT_TRUE(volume) << c.what << ": " << error;
        EXPECT_EQ(volume->label(), c.label ? c.label : "") << c.what;
        // No cluster may be taken on a new volume: the root directory of FAT12 and FAT16 lies
        // outside the clusters, and a label is only an entry in it.
        EXPECT_EQ(volume->freeClusters(), boot->clusters) << c.what << ": empty";
        EXPECT_EQ(volume->damage(), "") << c.what;
    }
}

TEST(ImageFatTable, EntriesOfEachWidthAreWrittenToEveryCopyInTurnAndUndone) {
    // The two copies lie back to back at 512 and 4608. FAT32 needs the most room: entries 0 to
    // 1001 at 4 bytes each are 4008 bytes, which fit in 4096.
    constexpr std::uint64_t kFatAt = 512, kFatBytes = 4096;
    for (const int bits : {12, 16, 32}) {
        SCOPED_TRACE(bits);
        BootRecord boot;
        boot.fatBits = bits;
        boot.fats = 2;
        boot.clusters = 1000;
        boot.fatStart = kFatAt;
        boot.fatBytes = kFatBytes;
        std::string image(kFatAt + 2 * kFatBytes, '\0');
        // FAT32's entries are 28 bits: the top four of one stay as they are.
        if (bits == 32) image[kFatAt + 4 * 700 + 3] = image[kFatAt + kFatBytes + 4 * 700 + 3] = '\xA0';
        RecordingDevice d(image);
        Fat fat(d, boot);
        ASSERT_TRUE(fat.load(0));
        // 341's FAT12 entry lies across the first 512 bytes' end.
        FatChange change;
        // The change collects what the three calls alter, so that it can be written or undone as
        // one. The loaded table shows the new chain at once, before writeChange has run. In FAT12,
        // entry 341 starts at 341 * 3 / 2 = 511 and so takes bytes 511 and 512.
        fat.setEntry(change, 340, 341);
        fat.setEntry(change, 341, 700);
        fat.setEntry(change, 700, fat.endOfChain());
        const std::vector<std::uint32_t> chain = {340, 341, 700};
        EXPECT_EQ(fat.chain(340), chain);
        EXPECT_EQ(fat.nextFree(340), 342u);
        EXPECT_EQ(fat.countFree(), boot.clusters - 3);

        ASSERT_TRUE(fat.writeChange(change));
        std::string buffer;
        for (const int copy : {0, 1}) {
            // A new Fat is loaded from the device for each copy, so the chain is read from what
            // was written and not from the table in memory.
            Fat onDisk(d, boot);
            ASSERT_TRUE(onDisk.load(copy));
            EXPECT_EQ(onDisk.chain(340), chain) << "copy " << copy;
            EXPECT_TRUE(fat.sameAs(copy, buffer)) << "copy " << copy;
        }
        if (bits == 32) {
            // The end mark fills the low 28 bits, which makes the entry's top byte 0x0F; the 0xA0
            // set beforehand stays in the upper half, giving 0xAF.
            EXPECT_EQ(static_cast<unsigned char>(d.bytes()[kFatAt + 4 * 700 + 3]), 0xAFu);
        }
        // The first copy wholly before the second.
        const auto& events = d.events();
        // Every write below 4608 must come before any write at or above it. If writing stops
        // partway, one of the two copies is then still whole, either the old one or the new one.
        EXPECT_TRUE(std::is_partitioned(events.begin(), events.end(), [&](const RecordingDevice::Event& e) {
            return e.offset < kFatAt + kFatBytes;
        }));
        // Undoing must bring back both copies byte for byte, FAT32's top four bits included, and
        // also the table in memory, whose free count returns to 1000.
        ASSERT_TRUE(fat.undoChange(change));
        EXPECT_EQ(d.bytes(), image);
        EXPECT_EQ(fat.countFree(), boot.clusters);
    }
}

TEST(ImageFatVolume, DosNamesTakeTheirDirectoryForm) {
    struct Case {
        Bytes name;
        std::optional<std::string> form;
    };
    // The form is eleven bytes: name padded to 8, extension to 3, no dot. Letters are folded to
    // upper case, but a Shift-JIS trail byte in the letter range must not be, or it would become
    // another character. A first 0xE5 would mark the entry as deleted, hence the 0x05. Names that
    // don't fit are refused, not cut short.
    const std::vector<Case> cases = {
        {"vexa.ini", "VEXA    INI"},
        {"AUTOEXEC.BAT  ", "AUTOEXECBAT"},
        {"ZORVIK", "ZORVIK     "},
        {"\x93\xfa\x96\x7b.txt", "\x93\xfa\x96\x7b    TXT"},  // trail bytes stay as they are
        {"\x83\x61\x83\x62", "\x83\x61\x83\x62       "},      // 'a' and 'b' as trail bytes: not folded
        {"\xe5\x41.X", "\x05\x41      X  "},                  // a first 0xE5 is kept as 0x05
        {"\xb1\xb2", "\xb1\xb2         "},                    // one-byte katakana
        {"NINECHARS.TXT", std::nullopt},
        {"A.TEXT", std::nullopt},
        {"A.B.C", std::nullopt},
        {".INI", std::nullopt},
        {"A*.TXT", std::nullopt},
        {"ABCDEFG\x93\xfa", std::nullopt},  // a two-byte character across the eighth byte
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto form = shortName(c.name);
        ASSERT_EQ(form.has_value(), c.form.has_value()) << c.name;
        if (form) {
            // The eleven bytes carry no closing zero, so the length has to be given.
            EXPECT_EQ(std::string(form->data(), 11), *c.form) << c.name;
        }
    }
}

TEST(ImageFatVolume, ADirectoryWhoseClusterTheFatCallsFreeIsNeverWritten) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path v = dir / "v";
    writeFile(v, floppyVolume(dir.path()));
    ASSERT_EQ(mtools("mmd", v, 0, "::SUB").status, 0);
    std::string volume = readFile(v);
    // SUB is cluster 2: its FAT12 entry (bytes 3-4, low 12 bits) made free in both FATs.
    for (std::size_t fat : {1024u, 3072u}) {
        // The entry takes byte 3 and the low half of byte 4. The high half belongs to cluster 3's
        // entry and is kept. Both FATs are changed alike, so the damage isn't a mere difference
        // between the copies.
        volume[fat + 3] = 0;
        volume[fat + 4] = static_cast<char>(volume[fat + 4] & 0xF0);
    }
    RecordingDevice device(volume);
    std::string error;
    auto fat = FatVolume::open(device, error);
    ASSERT_TRUE(fat) << error;
    // Nothing is written anywhere on the volume, and the reason names the damage.
    EXPECT_EQ(fat->replace({"SUB", "NEW.TXT"}, std::string(3000, 'n'), 0, 0), ReplaceOutcome::CreationError);
    // The root itself is sound, but this file needs new clusters, and cluster 2 looks free.
    // Handing it out would overwrite SUB's directory entries, so the damage must stop writes
    // outside SUB as well.
    EXPECT_EQ(fat->replace({"ROOT.TXT"}, std::string(3000, 'n'), 0, 0), ReplaceOutcome::CreationError);
    EXPECT_TRUE(device.events().empty());
    EXPECT_EQ(fat->failureReason(),
              "the volume is damaged: the chain of \\SUB runs through cluster 2, which the FAT calls free");
}

}  // namespace
}  // namespace vexa::test
