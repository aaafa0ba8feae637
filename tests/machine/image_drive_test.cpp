// The image drive through the drive interface, on images built here from
// nothing and checked by an independent implementation: mtools reads what
// vexa wrote, vexa reads what mtools wrote, fsck.fat judges every volume.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/formats.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/populated.h"
#include "images/test_disks.h"
#include "recording_device.h"
#include "machine/dos/dos_names.h"
#include "machine/dos/image/image_drive.h"
#include "machine/host_drives.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

// Three volumes are prepared once, and each format wraps one of them. The same checks then run on
// every container: lookups and reads of what mtools wrote, three writes through the drive, and a
// judgement by fsck.fat and mtools on the volume unwrapped again.
TEST(ImageDrive, EachFormatReadsWhatMtoolsWroteAndWritesWhatMtoolsReads) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string flop = floppy(dir.path()), part = partition(dir.path()),
                      fat32 = populated(dir.path(), fat32Volume(dir.path()));
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const fs::path file = dir / (std::string(f.name) + ".img");
        // The FAT32 flag is asked first, so a format marked both FAT32 and hard gets the FAT32
        // volume and not the ordinary partition.
        writeFile(file, f.wrap(f.fat32 ? fat32 : f.hard ? part : flop));
        std::string error;
        auto d = openImageDrive(file.string(), 0, error);
        ASSERT_TRUE(d) << error;
        EXPECT_EQ(d->look({"zorvik"}).kind, EntryKind::Directory);
        const DriveEntry ini = d->look({"Zorvik", "vexa.ini"});
        EXPECT_EQ(ini.kind, EntryKind::File);
        EXPECT_EQ(ini.name, "VEXA.INI");
        // The identity belongs to the entry and not to the spelling of the path: both spellings
        // give the same one, and another file gives a different one.
        EXPECT_EQ(d->look({"ZORVIK", "VEXA.INI"}).identity, ini.identity);
        EXPECT_NE(d->look({"AUTOEXEC.BAT"}).identity, ini.identity);
        EXPECT_EQ(d->look({"ZORVIK", "NONE"}).kind, EntryKind::Missing);
        // A path that goes on through a file reads as missing, just as an absent name does.
        EXPECT_EQ(d->look({"AUTOEXEC.BAT", "X"}).kind, EntryKind::Missing);
        EXPECT_EQ(content(*d, {"ZORVIK", "VEXA.INI"}), pattern(2500, 'a'));
        EXPECT_EQ(content(*d, {"ZORVIK", "SUB", "DEEP.TXT"}), "deep\r\n");
        EXPECT_EQ(d->openRead({"ZORVIK"}), nullptr) << "a directory is no file";

        // Three kinds of write: a file replaced by one twice its 2500 bytes, a new file in a
        // subfolder reached by lower-case names, and an existing file cut down to nothing.
        Bytes_ bigger(pattern(5000, 'k')), fresh("new\r\n"), empty("");
        EXPECT_EQ(d->replace({"ZORVIK", "VEXA.INI"}, bigger), ReplaceOutcome::Copied);
        EXPECT_EQ(d->replace({"zorvik", "sub", "new.txt"}, fresh), ReplaceOutcome::Copied);
        EXPECT_EQ(d->replace({"AUTOEXEC.BAT"}, empty), ReplaceOutcome::Copied);
        EXPECT_EQ(content(*d, {"ZORVIK", "VEXA.INI"}), pattern(5000, 'k'));

        // The drive is still open here, so the check also requires that the writes have reached
        // the image file by the time replace returns.
        const std::string volume = f.unwrap(readFile(file));
        const Shell check = fsck(volume, dir.path());
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(mtype(dir.path(), volume, "ZORVIK/VEXA.INI"), pattern(5000, 'k'));
        EXPECT_EQ(mtype(dir.path(), volume, "ZORVIK/SUB/NEW.TXT"), "new\r\n");
        EXPECT_EQ(mtype(dir.path(), volume, "ZORVIK/SUB/DEEP.TXT"), "deep\r\n");
        EXPECT_EQ(mtype(dir.path(), volume, "AUTOEXEC.BAT"), "");
    }
}

TEST(ImageDrive, HardDisksOfOtherGeometriesAndTheirPartitionsByNumber) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    struct Case {
        const char* what;
        Geometry g;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> parts;  // system id, start cylinder (8 cylinders each)
        int wanted;                                                 // @N
        std::size_t slot;                                           // which of `parts` it is
        bool raw = false;  // a bare disk, its geometry found from its partitions
    };
    // `wanted` counts partitions from 1, `slot` indexes `parts` from 0: @2 of {1, 12} is slot 1,
    // which starts at cylinder 12. The cases with `wanted` 0 have a single partition, so there is
    // no doubt which one is meant. Starts 1 and 12 leave room for 8 cylinders each without
    // overlap.
    const std::vector<Case> cases = {
        {"256-byte sectors (SASI), partition at cylinder 2", {256, 33, 4, 40}, {{0x01, 2}}, 0, 0},
        {"two partitions, the second", {512, 17, 8, 30}, {{0x11, 1}, {0x01, 12}}, 2, 1},
        {"two partitions, the first by number", {512, 17, 8, 30}, {{0x11, 1}, {0x01, 12}}, 1, 0},
        {"a FAT32 partition before counts as the others do", {512, 32, 8, 30}, {{0x61, 1}, {0x01, 12}}, 2, 1},
        {"a bare disk of 256-byte sectors", {256, 33, 4, 40}, {{0x01, 3}}, 0, 0, true},
        {"a bare disk of 8 x 33, its second partition", {512, 33, 8, 30}, {{0x01, 1}, {0x11, 12}}, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PartitionSpec> specs;
        // Each partition gets a volume of its own that fills its 8 cylinders exactly. The file
        // system's sectors are 1024 bytes whatever the disk's are, so the drive has to convert
        // between the two sizes.
        for (auto [system, start] : c.parts)
            specs.push_back({system, start, 8,
                             populated(dir.path(), mkfs(dir.path(), 8 * c.g.cylinderBytes(), "-F 12 -S 1024 -s 1"))});
        const fs::path file = dir / "disk.hdi";
        const std::string image = c.raw ? hardDisk(c.g, specs) : hdi(c.g, hardDisk(c.g, specs));
        writeFile(file, image);
        std::string error;
        auto d = openImageDrive(file.string(), c.wanted, error);
        ASSERT_TRUE(d) << error;
        Bytes_ source("mine\r\n");
        ASSERT_EQ(d->replace({"ZORVIK", "VEXA.INI"}, source), ReplaceOutcome::Copied);
        const std::string after = readFile(file);
        // The expected place is worked out here without asking the drive: the 4096 bytes before
        // the disk in an HDI, none on a bare disk, then the start cylinder. For the first case a
        // cylinder is 256 * 33 * 4 = 33792 bytes, so the partition begins at 4096 + 2 * 33792 =
        // 71680.
        const std::uint64_t at = (c.raw ? 0 : 4096) + c.parts[c.slot].second * c.g.cylinderBytes(),
                            size = 8 * c.g.cylinderBytes();
        // Only the chosen partition changed, and mtools at the offset a PC-98 table gives reads the new file.
        EXPECT_EQ(after.substr(0, at), image.substr(0, at));
        EXPECT_EQ(after.substr(at + size), image.substr(at + size));
        EXPECT_EQ(mtools("mtype", file, at, "::ZORVIK/VEXA.INI").out, "mine\r\n");
        EXPECT_EQ(fsck(after.substr(at, size), dir.path()).status, 0);
    }
}

// The directory slots of the floppy's root, as bytes.
std::string rootSlots(const std::string& image) { return image.substr(4096 + 5 * 1024, 192 * 32); }

TEST(ImageDrive, ShiftJisNamesAndAFirstByteE5AreStoredAndMatchedAsDosDoes) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path file = dir / "game.fdi";
    writeFile(file, fdi(floppy(dir.path())));
    std::string error;
    auto d = openImageDrive(file.string(), 0, error);
    ASSERT_TRUE(d) << error;
    // Trail bytes here share their values with ASCII letters: 0x61 is 'a' and 0x41 is 'A'. Folding
    // byte by byte would damage the second and third names, while the plain extension of the first
    // must still become upper case.
    const Bytes nihon = "\x93\xfa\x96\x7b.txt", e5 = "\xe5\x61\x83\x41", lowerTrail = "\x83\x61";
    Bytes_ a("nihon"), b("e5"), c("trail");
    ASSERT_EQ(d->replace({nihon}, a), ReplaceOutcome::Copied);
    ASSERT_EQ(d->replace({e5}, b), ReplaceOutcome::Copied);
    ASSERT_EQ(d->replace({lowerTrail}, c), ReplaceOutcome::Copied);
    const std::string root = rootSlots(readFile(file));
    // Each pattern searched for is the eleven name bytes, padded with spaces and without the dot,
    // followed by the attribute byte 0x20.
    EXPECT_NE(root.find("\x93\xfa\x96\x7b    TXT\x20"), std::string::npos);
    // On disk a first byte of 0xE5 marks a deleted entry, so a name that really begins with it is
    // stored with 0x05 there. The lookup below has to turn it back, or the file would seem
    // deleted.
    EXPECT_NE(root.find(std::string("\x05\x61\x83\x41        \x20", 12)), std::string::npos) << "0xE5 kept as 0x05";
    EXPECT_NE(root.find("\x83\x61         \x20"), std::string::npos) << "a trail byte is never folded";
    EXPECT_EQ(content(*d, {"\x93\xfa\x96\x7b.TXT"}), "nihon");
    EXPECT_EQ(content(*d, {e5}), "e5");
    EXPECT_EQ(d->look({e5}).name, e5);
    // 0x83 0x41 differs from the stored 0x83 0x61 only by the bit that separates upper from lower
    // case in ASCII, so a match here would mean a trail byte had been folded.
    EXPECT_EQ(d->look({"\x83\x41"}).kind, EntryKind::Missing) << "two-byte characters match exactly";
    EXPECT_EQ(content(*d, {"\xe5\x41\x83\x41"}), "<none>") << "'a' after 0xE5 is a trail byte";
    EXPECT_EQ(fsck(readFile(file).substr(4096), dir.path()).status, 0);
}

TEST(ImageDrive, LongNamesDeletedEntriesAndTheLabelAreNeverMatchedNorChanged) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path file = dir / "game.fdi";
    writeFile(file, fdi(floppy(dir.path())));
    writeFile(dir / "long", "long\r\n");
    // The long name takes extra directory slots ahead of its short entry, which mtools names
    // LONGFI~1.TXT. The drive is expected to find the file by that short name.
    ASSERT_EQ(mtools("mcopy", file, 4096, "'" + (dir / "long").string() + "' ::LongFileName.txt").status, 0);
    ASSERT_EQ(mtools("mcopy", file, 4096, "'" + (dir / "long").string() + "' ::GONE.TXT").status, 0);
    // Deleting only marks the slot, so the old name's remaining bytes stay in the root for a
    // careless lookup to find.
    ASSERT_EQ(mtools("mdel", file, 4096, "::GONE.TXT").status, 0);
    ASSERT_EQ(mtools("mlabel", file, 4096, "::VEXALABEL").status, 0);
    const std::string before = rootSlots(readFile(file));
    std::string error;
    auto d = openImageDrive(file.string(), 0, error);
    ASSERT_TRUE(d) << error;
    EXPECT_EQ(d->look({"GONE.TXT"}).kind, EntryKind::Missing) << "deleted";
    // The label fills the eleven name bytes without a dot, which split as a file name would read
    // VEXALABE.L. Both spellings are tried, so only the entry's attribute can keep it from
    // matching.
    EXPECT_EQ(d->look({"VEXALABE.L"}).kind, EntryKind::Missing) << "the label";
    EXPECT_EQ(d->look({"VEXALABEL"}).kind, EntryKind::Missing);
    EXPECT_EQ(content(*d, {"LONGFI~1.TXT"}), "long\r\n");
    Bytes_ fresh("short and new\r\n"), gone("again");
    ASSERT_EQ(d->replace({"LONGFI~1.TXT"}, fresh), ReplaceOutcome::Copied);
    ASSERT_EQ(d->replace({"GONE.TXT"}, gone), ReplaceOutcome::Copied);
    const std::string after = rootSlots(readFile(file));
    // Only the short entry's bytes 22-31 changed in the slots that were used;
    // the new file took the end marker's slot.
    std::size_t used = before.size();
    // A first byte of zero marks the end of the directory: the slots before it have been used,
    // deleted ones included. Without such a slot, `used` stays at the full size and every slot is
    // compared.
    for (std::size_t s = 0; s < before.size(); s += 32)
        if (before[s] == 0) {
            used = s;
            break;
        }
    for (std::size_t s = 0; s < used; s += 32) {
        // Bytes 22 to 31 hold the time, date, first cluster and size, which a replacement has to
        // change. The name and attributes before them must stay, and each other slot must match in
        // all its 32 bytes, the deleted GONE.TXT too.
        const bool shortEntry = before.compare(s, 8, "LONGFI~1") == 0;
        EXPECT_EQ(after.substr(s, shortEntry ? 22 : 32), before.substr(s, shortEntry ? 22 : 32)) << "slot " << s / 32;
    }
    EXPECT_EQ(after.compare(used, 11, "GONE    TXT"), 0);
    const std::string volume = readFile(file).substr(4096);
    EXPECT_EQ(fsck(volume, dir.path()).status, 0);
    // Long-name entries carry a checksum of the short name, so they stay attached only while the
    // short entry's eleven name bytes are unchanged.
    EXPECT_EQ(mtype(dir.path(), volume, "LongFileName.txt"), "short and new\r\n") << "the long name still finds it";
}

TEST(ImageDrive, ACopySetsTheArchiveBitAndTheLocalDateAndTime) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path file = dir / "game.fdi";
    writeFile(file, fdi(floppy(dir.path())));
    // The archive bit is cleared first, so finding it set afterwards shows that the copy set it.
    ASSERT_EQ(mtools("mattrib", file, 4096, "-a ::AUTOEXEC.BAT").status, 0);
    std::string error;
    auto d = openImageDrive(file.string(), 0, error);
    ASSERT_TRUE(d) << error;
    const std::time_t when = 1700000000;
    // A fixed clock lets the test compute the exact stamp instead of allowing for the time that
    // passes during the copy.
    d->clock = [=] { return when; };
    Bytes_ a("a"), b("b");
    ASSERT_EQ(d->replace({"AUTOEXEC.BAT"}, a), ReplaceOutcome::Copied);
    ASSERT_EQ(d->replace({"CONFIG.SYS"}, b), ReplaceOutcome::Copied);
    std::tm t{};
    localtime_r(&when, &t);
    // The directory's packed form: hours from bit 11, minutes from bit 5, seconds halved. 22:13:20
    // becomes 22 * 2048 + 13 * 32 + 10 = 45482. Years count from 1980 while tm_year counts from
    // 1900, hence the 80, and tm_mon starts at 0, hence the 1.
    const unsigned time = t.tm_hour << 11 | t.tm_min << 5 | t.tm_sec / 2,
                   date = (t.tm_year - 80) << 9 | (t.tm_mon + 1) << 5 | t.tm_mday;
    const std::string root = rootSlots(readFile(file));
    for (const char* name : {"AUTOEXECBAT", "CONFIG  SYS"}) {
        const std::size_t at = root.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        // Read as unsigned, since a plain char of 0x80 or more could be negative and spoil the
        // 16-bit values put together below.
        const auto* e = reinterpret_cast<const unsigned char*>(root.data() + at);
        EXPECT_EQ(e[11], 0x20) << name;
        EXPECT_EQ(e[22] | e[23] << 8, time) << name;
        EXPECT_EQ(e[24] | e[25] << 8, date) << name;
    }
}

TEST(ImageDrive, OneVolumeIsKnownWhateverPathNamesIt) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Geometry g{512, 17, 8, 20};
    const std::string fat12 = mkfs(dir.path(), 8 * g.cylinderBytes(), "-F 12 -S 1024 -s 1");
    // Both partitions hold the same bytes, so comparing contents could not tell them apart; only
    // the file and the place in it can.
    writeFile(dir / "two.hdi", hdi(g, hardDisk(g, {{0x01, 1, 8, fat12}, {0x01, 10, 8, fat12}})));
    fs::create_symlink(dir / "two.hdi", dir / "link.hdi");
    std::string error;
    // The first two name the same partition in different ways, by 0 and by 1, and through the file
    // and through a link to it. The third uses the first one's path but asks for the second
    // partition.
    auto a = openImageDrive((dir / "two.hdi").string(), 0, error),
         b = openImageDrive((dir / "link.hdi").string(), 1, error),
         c = openImageDrive((dir / "two.hdi").string(), 2, error);
    ASSERT_TRUE(a && b && c) << error;
    EXPECT_TRUE(a->sameVolume(*b));
    EXPECT_FALSE(a->sameVolume(*c));
}

TEST(ImageDrive, TheDemoImageHoldsTheDemoDisk) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path source = fs::path(VEXA_SOURCE_DIR), image = dir / "demo.hdi";
    ASSERT_EQ(img::sh("'" + (source / "scripts/make-disk-image.sh").string() + "' '" +
                      (source / "examples/disk").string() + "' '" + image.string() + "'")
                  .status,
              0);
    std::string error;
    auto d = image::openImageDrive(image.string(), 0, error);
    ASSERT_TRUE(d) << error;
    for (const char* name : {"vexa.ini", "vexa.PAL"}) {
        auto f = d->openRead({"ZORVIK", name});
        ASSERT_TRUE(f) << name;
        // The file is taken in one read, so the buffer has to be larger than the file; the count
        // returned then cuts it to size.
        std::string got(100000, '\0');
        got.resize(static_cast<std::size_t>(f->read(got.data(), got.size())));
        EXPECT_EQ(got, readFile(source / "examples/disk/ZORVIK" / name)) << name;
    }
    EXPECT_EQ(d->look({"SETUP", "AUTOEXEC.WIN"}).kind, EntryKind::File);
}

TEST(ImageDrive, AFullSubdirectoryGrowsForANewFileAndAFullRootRefusesIt) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path v = dir / "v";
    writeFile(v, floppyVolume(dir.path()));
    ASSERT_EQ(mtools("mmd", v, 0, "::FULL").status, 0);
    ASSERT_EQ(manyFiles(dir.path(), v, 30, "::FULL/"), 0);  // 30 and the dot entries: one 1024-byte cluster
    const fs::path file = dir / "game.fdi";
    writeFile(file, fdi(readFile(v)));
    // Reads one 12-bit entry of the first FAT, which follows the 4096-byte header and one
    // 1024-byte sector. Two entries share three bytes: entry 2 is the low 12 bits at byte 3, entry
    // 3 the high 12 bits at byte 4. The file is read anew at each call, so calls before and after
    // a write see the difference.
    auto fatEntry = [&](std::uint32_t c) {
        const std::string fat = readFile(file).substr(4096 + 1024, 2048);
        const unsigned v16 = static_cast<unsigned char>(fat[c + c / 2]) | static_cast<unsigned char>(fat[c + c / 2 + 1])
                                                                              << 8;
        return c & 1 ? v16 >> 4 : v16 & 0xFFF;
    };
    std::string error;
    auto d = image::openImageDrive(file.string(), 0, error);
    ASSERT_TRUE(d) << error;
    {
        // This second view works on a copy in memory and serves only to learn the folder's first
        // cluster; the drive writes to the file itself.
        RecordingDevice whole(readFile(file).substr(4096));
        auto volume = FatVolume::open(whole, error);
        ASSERT_TRUE(volume) << error;
        const std::uint32_t first = volume->find({"FULL"}).firstCluster;
        // In FAT12 a value from 0xFF8 up ends a chain. Below that, after the copy, the entry links
        // to a further cluster.
        ASSERT_GE(fatEntry(first), 0xFF8u) << "FULL is one cluster before";
        Bytes_ source("thirty-first\r\n");
        ASSERT_EQ(d->replace({"FULL", "NEW.TXT"}, source), ReplaceOutcome::Copied);
        EXPECT_LT(fatEntry(first), 0xFF8u) << "FULL has grown";
    }
    const std::string volume = readFile(file).substr(4096);
    EXPECT_EQ(fsck(volume, dir.path()).status, 0);
    writeFile(v, volume);
    EXPECT_EQ(mtools("mtype", v, 0, "::FULL/NEW.TXT").out, "thirty-first\r\n");
    // The last of the 30 files, numbered from F100, each holding its own name: it sat in the final
    // slot of the old cluster and must survive the growth.
    EXPECT_EQ(mtools("mtype", v, 0, "::FULL/F129.TXT").out, "F129.TXT");

    // The root has its 192 slots and no more.
    writeFile(v, floppyVolume(dir.path()));
    ASSERT_EQ(manyFiles(dir.path(), v, 192, "::"), 0);
    writeFile(file, fdi(readFile(v)));
    const std::string before = readFile(file);
    auto full = image::openImageDrive(file.string(), 0, error);
    ASSERT_TRUE(full) << error;
    Bytes_ source("x");
    EXPECT_EQ(full->replace({"ONE.TXT"}, source), ReplaceOutcome::CreationError);
    // The refusal must come before anything is written, so the whole image is compared.
    // EXPECT_TRUE keeps a failure from printing two images.
    EXPECT_TRUE(readFile(file) == before);
}

// A name far into a folder of thousands of entries (past what a lookup
// keeps; one found again among what an earlier lookup passed) is found as a
// listing finds it, with the same identity and bytes; a name that is not
// there ends at the end marker.
TEST(ImageDrive, NamesDeepInAWideFolderAreFoundAsTheListingHasThem) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path file = dir / "wide.vol";
    // 8 MiB in clusters of 1024 bytes gives about 8000 clusters, enough for FAT16, which needs at
    // least 4085, and for 2500 files of one cluster each.
    writeFile(file, mkfs(dir.path(), 8 << 20, "-F 16 -S 1024 -s 1 -R 1 -f 2 -r 512 -M 0xF8"));
    ASSERT_EQ(mtools("mmd", file, 0, "::WIDE").status, 0);
    ASSERT_EQ(manyFiles(dir.path(), file, 2500, "::WIDE/"), 0);  // 80 KB of entries
    // Lookups keep what they read only of a file whose last change is past
    // the clock's tick: this one's is, so that the later ones take what the
    // earlier passes noted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string error;
    auto d = openImageDrive(file.string(), 0, error);
    ASSERT_TRUE(d) << error;
    // Looked up before the folder is listed, which reads it whole.
    std::vector<std::pair<std::string, DriveEntry>> looked;
    // The order matters: the files run from F100 to F2599, so the second lookup passes the entire
    // folder, and the last two fall among entries already passed. One name is in lower case to
    // test folding on that path too.
    for (const char* name : {"F100.TXT", "F2599.TXT", "f2400.txt", "F2100.TXT"})
        looked.emplace_back(name, d->look({"WIDE", name}));
    // One number past the last file, so the search has to run through all the entries before it
    // can give up.
    EXPECT_EQ(d->look({"WIDE", "F2600.TXT"}).kind, EntryKind::Missing);
    const std::vector<DriveEntry> listed = d->list({"WIDE"});
    // Exactly the files made: the folder's own dot entries are not listed.
    ASSERT_EQ(listed.size(), 2500u);
    for (const auto& [name, e] : looked) {
        SCOPED_TRACE(name);
        ASSERT_EQ(e.kind, EntryKind::File);
        const auto same = std::find_if(listed.begin(), listed.end(), [&](const DriveEntry& l) {
            return dosFoldCase(l.name) == dosFoldCase(name);
        });
        ASSERT_NE(same, listed.end());
        EXPECT_EQ(e.identity, same->identity);
        auto f = d->openRead({"WIDE", name});
        ASSERT_TRUE(f);
        std::string back(64, '\0');
        // A failed read gives a negative count, which as a size would be enormous; taken as 0 it
        // leaves an empty string, and the comparison below fails cleanly.
        back.resize(static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, f->read(back.data(), back.size()))));
        // Each file holds its own name in upper case, so both sides are folded for the name looked
        // up as f2400.txt.
        EXPECT_EQ(dosFoldCase(back), dosFoldCase(name));
    }
}

}  // namespace
}  // namespace vexa::test
