// image convert, run as the real binary: every floppy and hard disk through
// every other format of its family and back, byte for byte; each result
// read by mtools at its offset, fsck.fat and, where it is installed, MAME's
// floptool; what a format cannot hold refused by a line naming it, and
// nothing written then; IN never changed, OUT never written over.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/formats.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/nfd_writer.h"
#include "images/nhd_writer.h"
#include "images/populated.h"
#include "images/test_disks.h"
#include "images/track_disks.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;
using namespace test::img;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

// Each word is the extension OUT gets, from which convert picks the format, and also a key into
// the tables below. A format added here needs an entry in mameName, which is read with at() and
// throws without one.
const std::vector<std::string> kFloppyFormats = {"fdi", "d88", "fdd", "nfd", "hdm"};
// The header maps of two tests are read with at() for these words, so a new one needs its header
// size in both.
const std::vector<std::string> kHardDiskFormats = {"hdi", "nhd", "hdd", "raw"};

// The binary runs in dir, so the words can be bare file names and the expected messages quote them
// without a temporary path.
RunResult convert(const fs::path& dir, const std::vector<std::string>& words) {
    std::vector<std::string> args{"image", "convert"};
    args.insert(args.end(), words.begin(), words.end());
    return test::runBinary(args, dir);
}

// A floppy, and what each format that cannot hold it says (a part of its line).
struct FloppyCase {
    const char* what;
    TestDisk disk;
    // Bytes a sector, sectors a track, heads, cylinders: {1024, 8, 2, 77} is 1232 sectors,
    // 1,261,568 bytes.
    FloppyShape shape;
    // Keyed by format. A format without an entry must take the disk; one with an entry must fail
    // with status 1 and a message that contains the text.
    std::map<std::string, std::string> refusedBy;
    bool plain = true;  // every track whole: its volume as mtools, fsck and floptool read it
    // What a bare image says, taking it from a format that keeps more
    // (part of its line), and the disk that comes back through one.
    std::string bareNote = {};
    // Set where a bare image drops something the first format may hold. The trip through it must
    // then end in what this disk gives in that first format. Left unset, the first file itself
    // must come back.
    std::optional<TestDisk> bareBack = {};
};

std::vector<FloppyCase> floppyCases(const fs::path& scratch) {
    const std::string volume = floppy(scratch);
    const FloppyShape twoHd{1024, 8, 2, 77};
    std::vector<FloppyCase> cases;
    cases.push_back({"a 2HD floppy with files", disk(volume, 1024, 8, 2), twoHd, {}});
    TestDisk named = disk(volume, 1024, 8, 2);
    // fdi and hdm have a field for neither, so a trip through one comes back as nameless: the same
    // sectors, no name, the flag off. The expected note starts just after the format's name, so
    // one text fits both an FDI and an HDM.
    named.name = "GAMEDISK", named.writeProtected = true;
    TestDisk nameless = named;
    nameless.name.clear(), nameless.writeProtected = false;
    cases.push_back({"a named, write-protected 2HD",
                     named,
                     twoHd,
                     {},
                     true,
                     " has no place for it)\nnot kept: the write-protect flag",
                     nameless});
    // 1474560 is 512 * 18 * 2 * 80, so the volume fills exactly the shape given on the next line.
    const std::string big = mkfs(scratch, 1474560, "-F 12 -S 512 -s 1 -f 2 -r 224 -R 1 -M 0xF0 -g 2/18");
    cases.push_back({"a 1.44 MB floppy", disk(big, 512, 18, 2), {512, 18, 2, 80}, {}});
    TestDisk dd = disk(mkfs(scratch, 655360, "-F 12 -S 512 -s 2 -f 2 -r 112 -R 1 -M 0xFB -g 2/8"), 512, 8, 2);
    // 655360 is 512 * 8 * 2 * 80. The media byte is set by hand here; the other cases keep the one
    // disk() gives.
    dd.media = 0x10;
    cases.push_back({"a 640 KB 2DD floppy", dd, {512, 8, 2, 80}, {}});

    // N88-BASIC's disks: track 0 of 26 sectors of 128 bytes in FM.
    TestDisk basic = disk(volume, 1024, 8, 2);
    // The eight sectors of 1024 bytes must go before the 26 of 128 come in. Each new one is filled
    // with its own R, so two sectors exchanged on the way would show in the bytes. d88, fdd and
    // nfd have no refusal here and must bring the track back unchanged.
    basic.tracks[0].sectors.clear();
    for (int r = 1; r <= 26; ++r) basic.tracks[0].sectors.push_back({0, 0, r, 0, std::string(128, char(r)), true});
    const std::string fm = "sector C 0 H 0 R 1 of cylinder 0 head 0 is recorded in FM (single density)";
    cases.push_back({"track 0 in FM", basic, twoHd, {{"fdi", fm}, {"hdm", fm}}, false});

    TestDisk missing = disk(volume, 1024, 8, 2);
    // Tracks lie by cylinder * 2 + head, so index 100 is cylinder 50 head 0, the place the
    // expected line names. A bare image cannot say that a sector is absent: all behind it would
    // move up by 1024 bytes.
    missing.tracks[100].sectors.pop_back();
    const std::string short_ = "cylinder 50 head 0 holds 7 sectors where others hold 8";
    cases.push_back({"a sector missing", missing, twoHd, {{"fdi", short_}, {"hdm", short_}}, false});

    TestDisk marked = disk(volume, 1024, 8, 2);
    // Index 4 is cylinder 2 head 0 and its third sector is R 3. As fdi, hdm and fdd refuse the
    // error, d88 and nfd are left to carry both it and the deleted mark (cylinder 3 head 0 R 1)
    // there and back.
    marked.tracks[4].sectors[2].status = 0xB0;
    marked.tracks[6].sectors[0].deleted = true;
    const std::string crc = "sector C 2 H 0 R 3 of cylinder 2 head 0 was read with an error (status 0xB0)";
    cases.push_back({"a data CRC error and a deleted mark",
                     marked,
                     twoHd,
                     {{"fdi", crc}, {"hdm", crc}, {"fdd", crc + ": an FDD keeps no read error"}},
                     false});

    TestDisk interleaved = disk(volume, 1024, 8, 2);
    for (TestTrack& t : interleaved.tracks) {
        // A copy, because the track's list is rebuilt from itself. Each sector takes its R and
        // data along, so the volume read by R is unchanged and the case still counts as plain.
        std::vector<TestSector> s = t.sectors;
        t.sectors = {s[0], s[2], s[4], s[6], s[1], s[3], s[5], s[7]};
    }
    // DOS reads them by R: a bare image keeps them so, and says so.
    cases.push_back({"sectors interleaved",
                     interleaved,
                     twoHd,
                     {},
                     true,
                     "not kept: the order of the sectors in their tracks (cylinder 0 head 0 holds R 1, 3, 5, 7, 2, 4, "
                     "6, 8; an ",
                     disk(volume, 1024, 8, 2)});
    return cases;
}

// Where the volume starts in a file that holds it in one run: behind the FDI's 4096-byte header,
// or at once in an HDM. The other formats are judged through volumeOf.
std::map<std::string, std::string> kMtoolsOffset = {{"fdi", "4096"}, {"hdm", "0"}};

// What every result of a plain floppy must be: its volume, sector for
// sector, which mtools and fsck.fat read.
void checkPlain(const fs::path& file, const std::string& format, const FloppyShape& shape, const std::string& volume,
                const fs::path& scratch) {
    const std::string image = readFile(file);
    EXPECT_TRUE(volumeOf(image, format, shape) == volume) << file;
    // The count guards the operator[] below, which would insert an empty string for a missing key,
    // and std::stoull throws on that.
    if (kMtoolsOffset.count(format)) {
        EXPECT_EQ(mtools("mdir -b", file, std::stoull(kMtoolsOffset[format]), "::").status, 0) << file;
    }
    // fsck.fat is given the expected volume, which stands for the file's own once the comparison
    // above holds.
    EXPECT_EQ(fsck(volume, scratch).status, 0) << file;
}

TEST(ImageConvert, EveryFloppyGoesThroughEveryOtherFormatAndBackByteForByte) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    for (const FloppyCase& k : floppyCases(dir.path())) {
        SCOPED_TRACE(k.what);
        // Trips start from a D88 because it takes every case: no refusedBy names it.
        writeFile(dir / "source.d88", d88Of(k.disk));
        const std::string volume = k.plain ? volumeOf(d88Of(k.disk), "d88", k.shape) : "";
        for (const std::string& a : kFloppyFormats) {
            SCOPED_TRACE("first " + a);
            const std::string first = "first." + a;
            // convert refuses an OUT that exists, so the file of the case before has to go first.
            fs::remove(dir / first);
            const RunResult made = convert(dir.path(), {"source.d88", first});
            // A refusal leaves no first file, so no trip can start from this format.
            if (k.refusedBy.count(a)) {
                EXPECT_EQ(made.status, 1);
                EXPECT_NE(made.err.find(k.refusedBy.at(a)), std::string::npos) << made.err;
                EXPECT_FALSE(fs::exists(dir / first));
                continue;
            }
            // ASSERT ends the whole test and not just this trip, since the steps below read the
            // file that should be there.
            ASSERT_EQ(made.status, 0) << made.err;
            if (k.plain) checkPlain(dir / first, a, k.shape, volume, dir.path());
            // What comes back through a bare image: all a bare image keeps.
            std::string throughBare = readFile(dir / first);
            // The expected bytes are made by the converter too, from bareBack into the same first
            // format. For the named disk with d88 first, that is a D88 without name or flag, and
            // d88 to fdi to d88 must equal it.
            if (k.bareBack) {
                writeFile(dir / "bare-back.d88", d88Of(*k.bareBack));
                fs::remove(dir / ("bare-back-first." + a));
                ASSERT_EQ(convert(dir.path(), {"bare-back.d88", "bare-back-first." + a}).status, 0);
                throughBare = readFile(dir / ("bare-back-first." + a));
            }
            for (const std::string& b : kFloppyFormats) {
                if (b == a) continue;
                SCOPED_TRACE("through " + b);
                fs::remove(dir / ("through." + b));
                fs::remove(dir / ("back." + a));
                const RunResult there = convert(dir.path(), {first, "through." + b});
                // The first format held this disk, so the refusal depends on the second: the FM
                // disk goes from d88 into nfd but not into hdm.
                if (k.refusedBy.count(b)) {
                    EXPECT_EQ(there.status, 1);
                    EXPECT_NE(there.err.find(k.refusedBy.at(b)), std::string::npos) << there.err;
                    continue;
                }
                ASSERT_EQ(there.status, 0) << there.err;
                if (k.plain) checkPlain(dir / ("through." + b), b, k.shape, volume, dir.path());
                const RunResult back = convert(dir.path(), {"through." + b, "back." + a});
                ASSERT_EQ(back.status, 0) << back.err;
                const bool bare = b == "fdi" || b == "hdm", bareFirst = a == "fdi" || a == "hdm";
                // Whole files are compared, headers included, so a field lost in either direction
                // shows as well as a changed sector. EXPECT_TRUE on == keeps a failure from
                // printing both images.
                EXPECT_TRUE(readFile(dir / ("back." + a)) == (bare ? throughBare : readFile(dir / first)));
                // Between two bare images nothing is left to lose, so no note is asked for. An
                // empty bareNote is found at position 0 and so asks nothing either.
                if (bare && !bareFirst) {
                    EXPECT_NE(there.out.find(k.bareNote), std::string::npos) << there.out;
                }
            }
        }
    }
}

// Each plain floppy's results, read by MAME's own readers of the formats
// into a bare image: the same sectors.
TEST(ImageConvert, FloptoolReadsEveryConvertedFloppy) {
    VEXA_NEED_IMAGE_TOOLS();
    if (sh("command -v floptool").status != 0)
        GTEST_SKIP()
            << "MAME's floptool is not installed (Debian's mame-tools): the converted floppies are not read by it";
    TempDir dir;
    // floptool's own names for the formats. An HDM, being bare sectors, is read under the same
    // pc98 name the output is written in.
    const std::map<std::string, std::string> mameName = {
        {"fdi", "pc98_fdi"}, {"d88", "d88"}, {"fdd", "fdd"}, {"nfd", "nfd"}, {"hdm", "pc98"}};
    for (const FloppyCase& k : floppyCases(dir.path())) {
        if (!k.plain || k.shape.sectorSize != 1024) continue;  // MAME's PC-98 formats are the 2HD's
        SCOPED_TRACE(k.what);
        writeFile(dir / "source.d88", d88Of(k.disk));
        const std::string volume = volumeOf(readFile(dir / "source.d88"), "d88", k.shape);
        for (const std::string& a : kFloppyFormats) {
            SCOPED_TRACE(a);
            fs::remove(dir / ("out." + a));
            // An output left by the format before would hold the right volume and hide a floptool
            // run that wrote nothing.
            fs::remove(dir / "mame.hdm");
            ASSERT_EQ(convert(dir.path(), {"source.d88", "out." + a}).status, 0);
            const Shell r = sh("floptool flopconvert " + mameName.at(a) + " pc98 '" + (dir / ("out." + a)).string() +
                               "' '" + (dir / "mame.hdm").string() + "'");
            EXPECT_EQ(r.status, 0) << r.out;
            // exists() comes first so that a missing output is a failed check and is never read.
            // The output is bare sectors, so it must equal the volume with nothing stripped.
            EXPECT_TRUE(fs::exists(dir / "mame.hdm") && readFile(dir / "mame.hdm") == volume);
        }
    }
}

// A hard disk to carry round. g gives bytes a sector, sectors a track, heads and cylinders: {256,
// 33, 4, 160} has cylinders of 256 * 33 * 4 = 33,792 bytes.
struct HardDiskCase {
    const char* what;
    Geometry g;
    std::string comment;  // the NHD's
};

TEST(ImageConvert, EveryHardDiskGoesThroughEveryOtherFormatAndBackByteForByte) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::vector<HardDiskCase> cases = {{"512-byte sectors, 8 heads, 17 a track", kDisk, ""},
                                             {"256-byte sectors, 4 heads, 33 a track (SASI)", {256, 33, 4, 160}, ""},
                                             {"an NHD with a comment", {512, 32, 8, 40}, "my game disk"}};
    for (const HardDiskCase& k : cases) {
        SCOPED_TRACE(k.what);
        // The partition starts at cylinder 1 and leaves the last cylinder free. Of 160 cylinders
        // it gets 158, which at 33,792 bytes each is a volume of 5,339,136.
        const std::uint64_t cylinders = k.g.cylinders - 2;
        // mkfs.fat takes no sector size under 512, so on the 256-byte disk the volume counts in
        // sectors of 512, each covering two of the disk's.
        const std::string volume =
            populated(dir.path(), mkfs(dir.path(), cylinders * k.g.cylinderBytes(),
                                       "-F 16 -S " + std::to_string(std::max<std::uint32_t>(k.g.sectorSize, 512)) +
                                           " -s 2 -R 1 -f 2 -r 512 -M 0xF8"));
        std::string source = nhd(k.g, hardDisk(k.g, {{0x21, 1, static_cast<std::uint32_t>(cylinders), volume}}));
        // As many bytes go out as come in, so nothing behind the comment moves; an empty comment
        // replaces nothing.
        source.replace(0x10, k.comment.size(), k.comment);
        writeFile(dir / "source.nhd", source);
        const std::map<std::string, std::uint64_t> header = {{"hdi", 4096}, {"nhd", 512}, {"hdd", 0xDC}, {"raw", 0}};
        for (const std::string& a : kHardDiskFormats) {
            SCOPED_TRACE("first " + a);
            const std::string first = "first." + a;
            fs::remove(dir / first);
            const RunResult made = convert(dir.path(), {"source.nhd", first});
            ASSERT_EQ(made.status, 0) << made.err;
            // An HDD has a field for the comment as an NHD has, while HDI and raw have none. A
            // disk without a comment must bring no note about a name in any format.
            const bool keepsComment = a == "nhd" || a == "hdd";
            EXPECT_EQ(made.out.find("not kept: the name \"" + k.comment + "\""),
                      k.comment.empty() || keepsComment ? std::string::npos : made.out.find("not kept"))
                << made.out;
            const std::string image = readFile(dir / first);
            // The header, then cylinder 0, then the partition. For the first disk as an HDI that
            // is 4096 + 512 * 17 * 8 = 73,728.
            const std::uint64_t at = header.at(a) + k.g.cylinderBytes();
            EXPECT_TRUE(image.compare(at, volume.size(), volume) == 0);
            EXPECT_EQ(mtools("mtype", dir / first, at, "::AUTOEXEC.BAT").out, "PATH A:\\\r\n");
            // mtools reads the partition inside the container; fsck.fat gets it cut out, without
            // the header before it or the free cylinder behind it.
            EXPECT_EQ(fsck(image.substr(at, volume.size()), dir.path()).status, 0);
            for (const std::string& b : kHardDiskFormats) {
                if (b == a) continue;
                SCOPED_TRACE("through " + b);
                fs::remove(dir / ("through." + b));
                fs::remove(dir / ("back." + a));
                const RunResult there = convert(dir.path(), {first, "through." + b});
                ASSERT_EQ(there.status, 0) << there.err;
                // A raw file has no header to keep the geometry in. It is worked out from the FAT
                // partition, so a case in this test needs a formatted one to come back from raw.
                const RunResult back = convert(dir.path(), {"through." + b, "back." + a});
                ASSERT_EQ(back.status, 0) << back.err;
                // A format without a comment keeps all else.
                std::string expected = image;
                // The comment must come back as zero bytes: for "my game disk" 12 of them, at 0x10
                // in an NHD or 0x08 in an HDD. Where the first format is hdi or raw the comment
                // was gone already, so image stands unchanged.
                if (!k.comment.empty() && (a == "nhd" || a == "hdd") && (b == "hdi" || b == "raw"))
                    expected.replace(a == "nhd" ? 0x10 : 0x08, k.comment.size(), std::string(k.comment.size(), '\0'));
                EXPECT_TRUE(readFile(dir / ("back." + a)) == expected);
            }
        }
    }
}

// Every refusal: its line and status; nothing of OUT is left, and IN and
// the other files are as they were. The rows that succeed beside them.
TEST(ImageConvert, RefusalsNameWhatWouldBeLostAndWriteNothing) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string volume = floppyVolume(dir.path());
    // Two disks with the same sectors and different names, so the name reported tells which one
    // was taken.
    TestDisk one = disk(volume, 1024, 8, 2), other = one;
    one.name = "ONE", other.name = "OTHER";
    TestDisk basic = one, ipl = one;
    basic.tracks[0].sectors[0].fm = true;
    // Four bytes go out and four come in, so the sector keeps its 1024 bytes and the marker is the
    // one thing wrong with it.
    ipl.tracks[0].sectors[0].data.replace(4, 4, "IPL1");
    writeFile(dir / "plain.fdi", fdi(volume));
    writeFile(dir / "plain.hdi", hdi(kDisk, asDisk(hardDiskVolume(dir.path()))));
    // The partition holds no volume. The HDI's own header still gives the geometry, but a raw file
    // would have no FAT partition to tell it from.
    writeFile(dir / "nofat.hdi", hdi(kDisk, hardDisk(kDisk, {{0x10, 1, 8, ""}})));
    writeFile(dir / "two.d88", d88Of(one) + d88Of(other));
    writeFile(dir / "basic.d88", d88Of(basic));
    writeFile(dir / "ipl.d88", d88Of(ipl));
    // Three more cylinders of 1024 * 8 * 2 = 16,384 bytes make 80 cylinders and 1,310,720 bytes, a
    // size no HDM is known by.
    writeFile(dir / "long.d88", d88Of(disk(volume + std::string(3 * 16384, '\0'), 1024, 8, 2)));
    writeFile(dir / "r1.nfd", nfd(volume, true));
    writeFile(dir / "vol.img", hardDiskVolume(dir.path()));
    writeFile(dir / "exists.fdi", "someone's file");
    writeFile(dir / "blank.nhd", nhd(kDisk, std::string(kDisk.bytes(), '\0')));
    std::string marked = nfd(volume, false);
    // The name is written over in place, 12 characters for 12 bytes. An NFD keeps it inside its
    // header, but a D88 starts with the disk's name, so there the text would stand where a
    // container's marker is looked for.
    marked.replace(0x10, 12, "VHD1.00 copy");
    writeFile(dir / "marked.nfd", marked);
    fs::create_directory(dir / "folder");
    struct Row {
        std::vector<std::string> words;
        int status;
        // Compared whole, between the prefix and one newline, so a second line of output fails the
        // row too.
        std::string line;  // standard error's, without "vexa: image convert: "
    };
    const std::string floppies = "floppies go into fdi, d88, fdd, nfd or hdm";
    const std::vector<Row> rows = {
        {{"plain.fdi", "out.hdi"},
         1,
         "plain.fdi cannot become out.hdi (HDI) exactly: a floppy (FDI) cannot go into an HDI, a hard-disk container: " +
             floppies},
        {{"plain.hdi", "out.d88"},
         1,
         "plain.hdi cannot become out.d88 (D88) exactly: a hard disk (HDI) cannot go into a D88, a floppy container: "
         "hard disks go into hdi, nhd, hdd or raw"},
        {{"plain.fdi", "out.img", "--to", "raw"},
         1,
         "plain.fdi cannot become out.img (raw hard disk) exactly: a floppy (FDI) cannot go into a raw hard disk, a "
         "hard-disk container: " +
             floppies},
        {{"two.d88", "out.fdi"},
         1,
         "two.d88 cannot become out.fdi (FDI) exactly: the D88 file holds 2 disks and an FDI holds one: name the disk "
         "to convert as FILE@N"},
        {{"two.d88@3", "out.fdi"}, 1, "two.d88: D88 file holds 2 disks: no disk 3"},
        {{"two.d88@0", "out.fdi"}, 1, "two.d88@0: @N wants a disk number from 1"},
        {{"plain.fdi@2", "out.d88"}, 1, "plain.fdi: FDI/HDI image of one disk: no disk 2"},
        {{"basic.d88", "out.hdm"},
         1,
         "basic.d88 cannot become out.hdm (HDM) exactly: sector C 0 H 0 R 1 of cylinder 0 head 0 is recorded in FM "
         "(single density): an HDM keeps no density"},
        {{"ipl.d88", "out.fdi"},
         1,
         "ipl.d88 cannot become out.fdi (FDI) exactly: sector C 0 H 0 R 1 of cylinder 0 head 0 starts as a hard disk's "
         "IPL does (\"IPL1\" at byte 4): an FDI of it would be read as a hard disk"},
        {{"long.d88", "out.hdm"},
         1,
         "long.d88 cannot become out.hdm (HDM) exactly: a bare image of 80 cylinders, 2 heads, 8 sectors of 1024 "
         "bytes would not be known again: an HDM is known by its size alone (1,261,568 bytes for a 2HD of 1024-byte "
         "sectors, 1,474,560, 737,280, 655,360 or 1,228,800 for 512-byte ones)"},
        {{"nofat.hdi", "out.raw"},
         1,
         "nofat.hdi cannot become out.raw (raw hard disk) exactly: the geometry (8 heads, 17 sectors a track of 512 "
         "bytes) would be lost: a raw hard disk's geometry is read from its FAT partitions, and here raw hard disk "
         "without a FAT partition at any usual geometry"},
        {{"blank.nhd", "out.hdi"},
         1,
         "blank.nhd cannot become out.hdi (HDI) exactly: the disk has no IPL sector (\"IPL1\" at byte 4), by which "
         "an HDI is told from an FDI: it would be read as a floppy"},
        {{"marked.nfd", "out.d88"},
         1,
         "marked.nfd cannot become out.d88 (D88) exactly: the disk name \"VHD1.00 copy\" starts as another "
         "container's header does: the D88 would be read as that"},
        {{"r1.nfd", "out.d88"},
         1,
         "r1.nfd: NFD r1 holds 1 special read (copy protection's data): no other container keeps them"},
        {{"vol.img", "out.fdi"},
         1,
         "vol.img: a bare volume (one partition's bytes without the disk around it): no container takes it as it is"},
        {{"plain.fdi", "exists.fdi"}, 1, "exists.fdi: it exists already (vexa makes a new file only, never over one)"},
        {{"plain.fdi", "out.xyz"},
         1,
         "out.xyz: its extension names no format: say one with --to (floppies: fdi, d88, fdd, nfd, hdm; hard disks: "
         "hdi, nhd, hdd, raw)"},
        {{"plain.fdi", "out.fdi", "--to", "qq"},
         1,
         "--to qq names no format: say one with --to (floppies: fdi, d88, fdd, nfd, hdm; hard disks: hdi, nhd, hdd, "
         "raw)"},
        {{"missing.fdi", "out.d88"}, 1, "missing.fdi: No such file or directory"},
        {{"folder", "out.fdi"}, 1, "folder: a folder, not an image file"},
        {{"plain.fdi", "nowhere/out.fdi"},
         1,
         "nowhere/out.fdi: its folder cannot be opened (No such file or directory)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.words[0] + " " + row.words[1]);
        // Taken anew for each row and over the whole folder, so it would also show a half-written
        // OUT or a temporary file left behind.
        const auto before = test::snapshot(dir.path());
        const RunResult r = convert(dir.path(), row.words);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(r.err, "vexa: image convert: " + row.line + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(test::snapshot(dir.path()) == before) << "a file changed or was left behind";
    }
    // What the command line does not take: status 2, one line.
    const std::string takes = "vexa: image convert takes IN OUT [--to FORMAT] (try vexa image --help)\n";
    // The form of the command line is wrong here, which gives status 2; the rows above give 1 for
    // files and formats that cannot be used.
    for (const auto& [words, line] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{"plain.fdi"}, "vexa: image convert: wrong number of words (try vexa image --help)\n"},
             {{"plain.fdi", "out.d88", "--to"}, takes},
             {{"plain.fdi", "a.d88", "b.d88"}, takes},
             {{"plain.fdi", "--to", "d88", "--to"}, takes}}) {
        const RunResult r = convert(dir.path(), words);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, line);
    }
    // A D88 file of several disks goes whole into a D88, or one disk of it anywhere.
    const RunResult all = convert(dir.path(), {"two.d88", "all.d88"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "wrote all.d88 (D88) from two.d88 (D88), 2 floppy disks, every sector kept\n");
    EXPECT_TRUE(readFile(dir / "all.d88") == readFile(dir / "two.d88"));
    // N counts from 1, so @2 is the disk named OTHER. It holds the volume plain.fdi was written
    // from, so the two files must match; 1232 is 77 * 2 * 8.
    const RunResult second = convert(dir.path(), {"two.d88@2", "second.fdi"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "wrote second.fdi (FDI) from two.d88@2 (D88), a floppy of 1232 sectors, every sector kept\n"
                          "not kept: the name \"OTHER\" (an FDI has no place for it)\n");
    EXPECT_TRUE(readFile(dir / "second.fdi") == readFile(dir / "plain.fdi"));
}

// Each format as the tests' own writers lay it out (another sector order, an
// FDD's sectors kept as their fill byte, data last track first, an HDD
// shorter than its disk), into every format of its family: the same volume.
TEST(ImageConvert, EachFormatAsOtherToolsWriteItGoesIntoEveryOther) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string floppyBytes = floppy(dir.path()), partitionBytes = partition(dir.path());
    const std::map<std::string, std::uint64_t> header = {{"hdi", 4096}, {"nhd", 512}, {"hdd", 0xDC}, {"raw", 0}};
    for (const Format& f : formats()) {
        if (f.fat32 || std::string(f.name) == "NFD r1") continue;  // an r1 with copy protection's data is refused
        SCOPED_TRACE(f.name);
        // The name has no extension, so the format has to be known from the bytes alone.
        writeFile(dir / "source", f.wrap(f.hard ? partitionBytes : floppyBytes));
        // The list includes the source's own format, which may come out in another layout than it
        // went in. So the volumes are compared here and not the files.
        for (const std::string& to : f.hard ? kHardDiskFormats : kFloppyFormats) {
            SCOPED_TRACE(to);
            fs::remove(dir / ("out." + to));
            const RunResult r = convert(dir.path(), {"source", "out." + to});
            ASSERT_EQ(r.status, 0) << r.err;
            const std::string out = readFile(dir / ("out." + to));
            // The partition starts at cylinder 1 of kDisk, whose cylinders are 512 * 17 * 8 =
            // 69,632 bytes: in an HDD it is looked for at 220 + 69,632 = 69,852.
            if (f.hard)
                EXPECT_TRUE(out.compare(header.at(to) + kDisk.cylinderBytes(), partitionBytes.size(), partitionBytes) ==
                            0);
            else EXPECT_TRUE(volumeOf(out, to, {1024, 8, 2, 77}) == floppyBytes);
        }
    }
}

}  // namespace
}  // namespace vexa
