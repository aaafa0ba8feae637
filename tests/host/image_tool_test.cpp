// The image tool, run as the real binary: each command against mtools and
// fsck.fat on images the tests build, new images read back by them and by
// the program, and the same commands on a host folder.
#include <gtest/gtest.h>

#include <regex>

#include "images/anex86_writer.h"
#include "images/d88_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "switch_run.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;
using namespace test::img;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

// Each test runs the tool as a separate process on an image or folder in a scratch directory, then
// checks status, exact messages and the bytes left behind. Images are built from a FAT volume
// wrapped by a format writer, and mtools and fsck read the volume straight from the file at its
// byte offset, so an error shared by the tool's own reading and writing shows up. Many steps in a
// test work on one image and build on earlier ones, so their order matters. The demo disk supplies
// the ZORVIK data folder and the prepared startup files that the info, copy and switch checks
// expect.
const fs::path kDemoDisk = fs::path(VEXA_SOURCE_DIR) / "examples" / "disk";

// The image tool run as the binary: `vexa image WORDS...`.
constexpr auto& tool = test::runImageTool;

TEST(ImageTool, InfoGivesTheOffsetsWhereTheVolumesStartAndTheDataFolders) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Geometry g{512, 17, 8, 20};
    // Both volumes fill exactly 8 cylinders. A cylinder is 512 * 17 * 8 = 69632 bytes, so each
    // volume is 557056 bytes, the size the JSON must give for slots 1 and 3. The demo files go
    // into a copy of the empty volume, so the two differ in content but not in layout or label.
    const std::string empty = mkfs(dir.path(), 8 * g.cylinderBytes(), "-F 12 -S 1024 -s 1 -n GAMES"),
                      demo = holding(dir.path(), empty, kDemoDisk);
    const fs::path image = dir / "two.hdi";
    // Each entry is the system id, the first cylinder, the number of cylinders and the bytes. The
    // middle one has id 0x10 and no volume in it, which leaves a gap between the two FAT
    // partitions: it must still take a slot in the partition list, yet give no volume.
    writeFile(image, hdi(g, hardDisk(g, {{0x01, 1, 8, empty}, {0x10, 9, 1, ""}, {0x01, 10, 8, demo}})));
    const RunResult r = tool({"info", "--json", image.string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The 4096 bytes are the HDI header in front of the disk, so an offset in the file is 4096
    // plus the first cylinder times 69632: 73728, 630784 and 700416. The tool must report file
    // offsets, not disk offsets, because that is what mtools and similar programs are given.
    const std::uint64_t first = 4096 + 1 * g.cylinderBytes(), other = 4096 + 9 * g.cylinderBytes(),
                        second = 4096 + 10 * g.cylinderBytes();
    // The volumes truly start there: mtools finds each at its offset.
    EXPECT_EQ(mtools("mdir -b", image, first, "::").out, "");
    EXPECT_NE(mtools("mdir -b", image, second, "::").out.find("ZORVIK"), std::string::npos);
    // Without -b, mdir also prints the line with the bytes free, which is compared with the JSON
    // further down.
    const std::string freeBytes = mtools("mdir", image, second, "::").out;
    const std::string part = std::to_string(8 * g.cylinderBytes());
    const std::string want =
        "{\"format\": \"FDI/HDI\", \"geometry\": {\"sector_size\": 512, \"sectors\": 17, \"heads\": 8, \"cylinders\": "
        "20}, \"partitions\": [{\"slot\": 1, \"system\": 1, \"kind\": \"FAT12\", \"offset\": " +
        std::to_string(first) + ", \"size\": " + part + ", \"name\": \"MS-DOS\"}, {\"slot\": 2, \"system\": 16, " +
        "\"kind\": \"system id 0x10\", \"offset\": " + std::to_string(other) +
        ", \"size\": " + std::to_string(g.cylinderBytes()) +
        ", \"name\": \"MS-DOS\"}, {\"slot\": 3, \"system\": 1, \"kind\": " + "\"FAT12\", \"offset\": " +
        std::to_string(second) + ", \"size\": " + part + ", \"name\": \"MS-DOS\"}], ";
    ASSERT_EQ(r.out.substr(0, want.size()), want);
    EXPECT_NE(r.out.find("{\"partition\": 1, \"fat\": \"FAT12\", \"cluster_size\": 1024, \"label\": \"GAMES\", "),
              std::string::npos)
        << r.out;
    // Volumes are numbered apart from slots: the demo volume sits in slot 3 but is partition 2
    // here, since slot 2 holds no FAT volume. The text output below names the same partition by
    // its slot, 3.
    EXPECT_NE(r.out.find("{\"partition\": 2, \"fat\": \"FAT12\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"data_folders\": [\"A:\\\\ZORVIK\"], \"missing\": {\"A:\\\\ZORVIK\": []}}]}\n"),
              std::string::npos)
        << r.out;
    // The free space as mtools counts it.
    const std::string freeText =
        std::regex_replace(freeBytes, std::regex("[\\s\\S]*?([0-9][0-9 ]*) bytes free[\\s\\S]*"), "$1");
    // mdir groups its digits with blanks, as in "1 234 567 bytes free", so the blanks are taken
    // out before comparing with the JSON's plain number. The pattern's leading part has to be
    // lazy: a greedy one would swallow all but the last digit of the count.
    EXPECT_NE(r.out.find("\"free\": " + std::regex_replace(freeText, std::regex(" "), "") + ", \"offset\": " +
                         std::to_string(second) + ", \"size\": " + part + ", \"data_folders\": [\"A:"),
              std::string::npos)
        << r.out << freeBytes;

    const RunResult text = tool({"info", image.string()}, dir.path());
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("partition 3: system 0x01 (FAT12), offset " + std::to_string(second) + ", " + part +
                            " bytes, name \"MS-DOS\"\n"),
              std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("  data folders: A:\\ZORVIK\n"), std::string::npos) << text.out;
}

// A D88 disk under another name: the header's first 17 bytes, NUL-ended.
std::string namedD88(const std::string& volume, const std::string& name) {
    std::string disk = d88(volume);
    // The name field keeps its 17 bytes whatever the name, so nothing behind it moves: "GAME A" is
    // 6 bytes and gets 11 NULs. A name may have at most 16 bytes, or no NUL is left to end it, and
    // beyond 17 the count of NULs would wrap round.
    disk.replace(0, 17, name + std::string(17 - name.size(), '\0'));
    return disk;
}

// The JSON object of `info --json` for the `n`-th volume (from 0): from its
// opening brace to its closing one.
std::string volumeObject(const std::string& out, int n) {
    // The search starts at the volumes list and moves on one brace further each time, so n = 0
    // takes one step and n = 1 takes two. When there are too few volumes the position becomes
    // npos, the loop stops and the result is an empty string, which a comparison with a real
    // object then fails on.
    std::size_t at = out.find("\"volumes\": [");
    for (int i = 0; i <= n && at != std::string::npos; ++i) at = out.find("{\"partition\"", at + 1);
    // It ends where its last member, the object of what is missing, does.
    return at == std::string::npos ? "" : out.substr(at, out.find("}}", at) + 2 - at);
}

// Each disk of a D88 file of several is a slot, the N that IMAGE@N picks,
// with the offset and size of its own bytes in the file, and its volume
// shown as the volume of that one disk alone is.
TEST(ImageTool, InfoShowsEveryDiskOfAD88FileWhereItsBytesLie) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string empty = floppyVolume(dir.path()), demo = holding(dir.path(), empty, kDemoDisk);
    // The second name in Shift-JIS, padded with blanks as some tools pad it.
    const std::string one = namedD88(empty, "GAME A"), two = namedD88(demo, "\x83\x51\x81\x5B\x83\x80  ");
    const fs::path image = dir / "two.d88";
    // A D88 file of several disks is just the disks end to end, each with its own header, so the
    // second one starts at one.size(). The expected offsets below rest on this.
    writeFile(image, one + two);

    const RunResult r = tool({"info", "--json", image.string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The system is null because a D88 disk has no partition table entry to take an id from. The
    // second name must come out in UTF-8, its three two-byte characters as nine bytes, with the
    // two padding blanks dropped.
    const std::string want =
        "{\"format\": \"D88\", \"geometry\": {\"sector_size\": 1024, \"sectors\": 8, \"heads\": 2, \"cylinders\": "
        "77}, \"partitions\": [{\"slot\": 1, \"system\": null, \"kind\": \"2HD floppy\", \"offset\": 0, \"size\": " +
        std::to_string(one.size()) +
        ", \"name\": \"GAME A\"}, {\"slot\": 2, \"system\": null, \"kind\": \"2HD floppy\", \"offset\": " +
        std::to_string(one.size()) + ", \"size\": " + std::to_string(two.size()) +
        ", \"name\": \"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\"}], \"volumes\": [{\"partition\": 1, \"fat\": \"FAT12\"";
    ASSERT_EQ(r.out.substr(0, want.size()), want);

    // The bytes at each offset are that disk: alone they are a D88 file of
    // one disk, which info shows as it shows any floppy, its volume the
    // same but for the partition number.
    const std::string file = readFile(image);
    const std::pair<std::uint64_t, std::string> disks[] = {{0, one}, {one.size(), two}};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE("disk " + std::to_string(n + 1));
        const auto& [offset, bytes] = disks[n];
        ASSERT_TRUE(file.compare(offset, bytes.size(), bytes) == 0);
        // Taking the sector headers out from this offset must give back the raw volume that went
        // in, which shows that the offset points at the start of a disk header and not merely at
        // matching bytes.
        EXPECT_EQ(unD88(file, offset), n == 0 ? empty : demo);
        const fs::path alone = dir / "alone.d88";
        writeFile(alone, file.substr(offset, bytes.size()));
        const RunResult single = tool({"info", "--json", alone.string()}, dir.path());
        ASSERT_EQ(single.status, 0) << single.err;
        // A file of one disk has no slots to choose from, so its partition list is empty and its
        // volume's partition is null.
        EXPECT_NE(single.out.find("\"partitions\": [], \"volumes\": [{\"partition\": null, "), std::string::npos);
        std::string volume = volumeObject(single.out, 0);
        // Only the partition number may differ between the disk alone and the disk in the pair, so
        // null is replaced by 1 or 2 and the rest must match to the byte. That works for the
        // second disk too because a D88 volume's own offset and size are null: its sectors have
        // headers between them, so where the disk lies in the file does not show in this object.
        volume.replace(0, std::string("{\"partition\": null").size(), "{\"partition\": " + std::to_string(n + 1));
        EXPECT_EQ(volumeObject(r.out, n), volume) << r.out;
    }
    EXPECT_NE(r.out.find("\"data_folders\": [\"A:\\\\ZORVIK\"], \"missing\": {\"A:\\\\ZORVIK\": []}}]}\n"),
              std::string::npos)
        << r.out;
    // The slot numbers are what @N picks.
    EXPECT_NE(tool({"ls", image.string() + "@2"}, dir.path()).out.find(" ZORVIK\n"), std::string::npos);
    // The first disk was left empty, so its listing has no lines at all. Together with the line
    // above, this shows that @1 and @2 open different disks.
    EXPECT_EQ(tool({"ls", image.string() + "@1"}, dir.path()).out, "");

    const RunResult text = tool({"info", image.string()}, dir.path());
    EXPECT_EQ(text.status, 0);
    const std::string lines = "format: D88, 2 floppy disks\n"
                              "geometry: 77 cylinders, 2 heads, 8 sectors of 1024 bytes\n"
                              "disk 1: 2HD floppy, offset 0, " +
                              std::to_string(one.size()) + " bytes, name \"GAME A\"\n" + "disk 2: 2HD floppy, offset " +
                              std::to_string(one.size()) + ", " + std::to_string(two.size()) +
                              " bytes, name \"\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\"\n" +
                              "volume of disk 1: FAT12, clusters of 1024 bytes, label none, ";
    EXPECT_EQ(text.out.substr(0, lines.size()), lines) << text.out;
    EXPECT_NE(text.out.find("\n  data folders: none\nvolume of disk 2: FAT12, "), std::string::npos) << text.out;
    // The check is on the end of the output, so nothing may follow the last volume: no third disk
    // and no further message.
    EXPECT_TRUE(text.out.ends_with("\n  data folders: A:\\ZORVIK\n")) << text.out;
}

// A disk of the file that cannot be opened keeps its slot and says what is
// wrong; the other disks are shown all the same, and info succeeds, as it
// does over a partition that is no volume.
TEST(ImageTool, InfoShowsTheDisksAroundOneThatCannotBeOpened) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string demo = holding(dir.path(), floppyVolume(dir.path()), kDemoDisk), good = d88(demo);
    std::string overlapping = d88(demo);
    // The track table starts at 0x20 with 4 bytes a track, so this writes entry 1, at 0x24. The
    // file's length stays the same, which the offset sums below depend on.
    put32(overlapping, 0x20 + 4 * 1, 0x2B0);  // the second track where the first is
    // This one is a well-formed D88: 77 * 2 * 8 * 1024 = 1261568 zero bytes in proper sectors. Its
    // disk can be read, and the failure comes a step later, when no FAT volume is found on it.
    const std::string noVolume = d88(std::string(1261568, '\0'));
    struct Case {
        const char* what;
        std::string image;
        int broken;  // its slot
        std::string says;
    };
    // An empty last field means the wording is not fixed here. The reason is then whatever ls says
    // about that disk alone, and info must say the same.
    const Case cases[] = {
        {"tracks overlapping in the second disk", good + overlapping, 2,
         "D88 sectors overlap (two tracks at one offset)"},
        {"tracks overlapping in the first disk", overlapping + good, 1,
         "D88 sectors overlap (two tracks at one offset)"},
        {"no FAT volume on the second of three disks", good + noVolume + good, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path image = dir / "broken.d88";
        writeFile(image, c.image);
        // What opening that disk alone says, less the file and the disk.
        const RunResult alone = tool({"ls", image.string() + "@" + std::to_string(c.broken)}, dir.path());
        ASSERT_EQ(alone.status, 1);
        // The reason is cut out of the first line of the ls error by removing the two prefixes in
        // the order they stand: first the command and file, then the disk. Each is checked before
        // it is erased, so a change in the message fails here and does not leave a wrong reason to
        // compare with. What remains must appear word for word in both the JSON and the text of
        // info.
        std::string reason = alone.err.substr(0, alone.err.find('\n'));
        for (const std::string& said :
             {"vexa: image ls: " + image.string() + ": ", "disk " + std::to_string(c.broken) + ": "}) {
            ASSERT_EQ(reason.compare(0, said.size(), said), 0) << alone.err;
            reason.erase(0, said.size());
        }
        if (!c.says.empty()) {
            EXPECT_EQ(reason, c.says);
        }

        const RunResult r = tool({"info", "--json", image.string()}, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The offset is a plain multiple because all the disks in these files are as long as the
        // good one: a broken slot 1 is at 0, a broken slot 2 at good.size(). The error stands in
        // the slot's own entry, next to the name, which is still read from the header.
        EXPECT_NE(
            r.out.find("{\"slot\": " + std::to_string(c.broken) + ", \"system\": null, \"kind\": \"2HD floppy\", " +
                       "\"offset\": " + std::to_string(good.size() * (c.broken - 1)) + ", \"size\": " +
                       std::to_string(good.size()) + ", \"name\": \"VEXA\", \"error\": " + "\"" + reason + "\"}"),
            std::string::npos)
            << r.out;
        // Every other disk has its volume, and the broken one none.
        const int disks = static_cast<int>(c.image.size() / good.size());
        // The numbers must not close up over the broken disk. With the second of three broken, the
        // volumes are partitions 1 and 3, so that a number shown by info still picks the same disk
        // after the @.
        for (int n = 1; n <= disks; ++n)
            EXPECT_EQ(r.out.find("{\"partition\": " + std::to_string(n) + ", \"fat\": \"FAT12\"") != std::string::npos,
                      n != c.broken)
                << n << ": " << r.out;
        // The geometry shown for the file is that of disk 1, so it is null when that disk is the
        // broken one and stays given when a later disk is.
        EXPECT_EQ(r.out.find("\"geometry\": null") != std::string::npos, c.broken == 1) << r.out;

        const RunResult text = tool({"info", image.string()}, dir.path());
        EXPECT_EQ(text.status, 0);
        EXPECT_NE(text.out.find("\nvolume of disk " + std::to_string(c.broken) + ": cannot be read: " + reason + "\n"),
                  std::string::npos)
            << text.out;
        EXPECT_EQ(text.out.find("geometry: unknown (disk 1 cannot be read)\n") != std::string::npos, c.broken == 1);
        EXPECT_NE(text.out.find("data folders: A:\\ZORVIK\n"), std::string::npos) << text.out;
    }
}

TEST(ImageTool, CommandsAgreeWithMtoolsAndLeaveTheVolumeSound) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "demo.fdi";
    writeFile(image, fdi(holding(dir.path(), floppyVolume(dir.path()), kDemoDisk)));
    const std::string given = image.string();

    // ls: the names and sizes mtools sees.
    const RunResult list = tool({"ls", given, "SETUP"}, dir.path());
    ASSERT_EQ(list.status, 0) << list.err;
    const std::string win = test::readFile(kDemoDisk / "SETUP" / "AUTOEXEC.WIN");
    // The size comes from the demo file on the host, so the listing is held to the real length.
    // The line is matched from start to end, which leaves no room for extra columns, while the
    // date and time are checked by shape alone.
    EXPECT_TRUE(std::regex_search(list.out, std::regex("^----A +" + std::to_string(win.size()) +
                                                           " [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8} AUTOEXEC\\.WIN$",
                                                       std::regex::multiline)))
        << list.out;
    EXPECT_TRUE(std::regex_search(tool({"ls", given}, dir.path()).out,
                                  std::regex("^D---- +<DIR> .* ZORVIK$", std::regex::multiline)));

    // cat and get: mtype's bytes.
    EXPECT_EQ(tool({"cat", given, "a:\\setup\\autoexec.win"}, dir.path()).out,
              mtools("mtype", image, 4096, "::SETUP/AUTOEXEC.WIN").out);
    ASSERT_EQ(tool({"get", given, "SETUP\\AUTOEXEC.DOS", (dir / "got.txt").string()}, dir.path()).status, 0);
    EXPECT_EQ(readFile(dir / "got.txt"), mtools("mtype", image, 4096, "::SETUP/AUTOEXEC.DOS").out);

    // put: a new file and a replaced one, then mkdir and a file in the new folder.
    test::writeFile(dir / "NOTE.TXT", "a note\r\n");
    // The target is the root folder, so the file takes its own name from the host path. The next
    // line names an existing file instead and must replace its contents, using what the get above
    // wrote to got.txt.
    ASSERT_EQ(tool({"put", (dir / "NOTE.TXT").string(), given, "A:\\"}, dir.path()).status, 0);
    ASSERT_EQ(tool({"put", (dir / "got.txt").string(), given, "AUTOEXEC.BAT"}, dir.path()).status, 0);
    const RunResult made = tool({"mkdir", given, "NEWDIR"}, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(tool({"put", (dir / "NOTE.TXT").string(), given, "NEWDIR\\INSIDE.TXT"}, dir.path()).status, 0);
    EXPECT_EQ(mtools("mtype", image, 4096, "::NOTE.TXT").out, "a note\r\n");
    EXPECT_EQ(mtools("mtype", image, 4096, "::AUTOEXEC.BAT").out, readFile(dir / "got.txt"));
    EXPECT_EQ(mtools("mtype", image, 4096, "::NEWDIR/INSIDE.TXT").out, "a note\r\n");
    // fsck wants a bare volume, so the 4096-byte header is cut off first. This comes after all the
    // writes, to catch damage to the FAT or folders that reading single files back would miss.
    EXPECT_EQ(fsck(readFile(image).substr(4096), dir.path()).status, 0)
        << fsck(readFile(image).substr(4096), dir.path()).out;

    // Refused as COPY is, and said in one line; the image as it was.
    mtools("mattrib", image, 4096, "+r ::NOTE.TXT");
    // Taken after mattrib has set the read-only attribute, since that changes the image as well.
    // From here on no command may alter a byte of it.
    const std::string before = readFile(image);
    const std::string zip = (dir / "game.zip").string();
    // The length 8 has to be given because the header holds NULs: without it the string would end
    // after 5 bytes. The filler behind it makes a file of 4008 bytes.
    writeFile(zip, std::string("PK\x03\x04\x14\0\0\0", 8) + std::string(4000, 'z'));
    // The refusals lean on the steps above: NOTE.TXT is read-only, NEWDIR exists and got.txt is
    // there to put. The hint about quoting belongs only to a missing name without any separator,
    // as an unquoted SETUP\AUTOEXEC.WIN reaches the tool as SETUPAUTOEXEC.WIN. SETUP\NONE.TXT and
    // SETUP/NONE.TXT arrived with theirs, so they get the short message.
    const struct {
        std::vector<std::string> words;
        std::string said;
    } refusals[] = {
        {{"put", (dir / "got.txt").string(), given, "NOTE.TXT"},
         "vexa: image put: cannot put " + (dir / "got.txt").string() +
             " into A:\\NOTE.TXT: the file has the read-only attribute (the image " + given + ")"},
        {{"put", (dir / "none.txt").string(), given, "X.TXT"},
         "vexa: image put: " + (dir / "none.txt").string() + ": there is no such file"},
        {{"mkdir", given, "NEWDIR"}, "vexa: image mkdir: A:\\NEWDIR: it is there already"},
        {{"mkdir", given, "NONE\\SUB"},
         "vexa: image mkdir: cannot make A:\\NONE\\SUB: the folder does not exist (the image " + given + ")"},
        {{"cat", given, "NONE.TXT"},
         "vexa: image cat: A:\\NONE.TXT: there is no such file (a DOS path with a backslash must be quoted in the "
         "shell, which takes an unquoted one away)"},
        {{"get", given, "SETUPAUTOEXEC.WIN", (dir / "x.txt").string()},
         "vexa: image get: A:\\SETUPAUTOEXEC.WIN: there is no such file (a DOS path with a backslash must be quoted "
         "in the shell, which takes an unquoted one away)"},
        {{"cat", given, "SETUP\\NONE.TXT"}, "vexa: image cat: A:\\SETUP\\NONE.TXT: there is no such file"},
        {{"cat", given, "SETUP/NONE.TXT"}, "vexa: image cat: A:\\SETUP\\NONE.TXT: there is no such file"},
        {{"cat", given, "B:\\SETUP\\AUTOEXEC.WIN"},
         "vexa: image cat: B:\\SETUP\\AUTOEXEC.WIN: the tool's one drive is A: (for another partition of an image, "
         "give it as " +
             given + "@N, N from 1)"},
        {{"put", (dir / "NOTE.TXT").string(), given + "@1", "c:NOTE.TXT"},
         "vexa: image put: c:NOTE.TXT: the tool's one drive is A: (for another partition of an image, give it as " +
             given + "@N, N from 1)"},
        {{"ls", given, "a:\\SETUP\\AUTOEXEC.WIN"}, "vexa: image ls: A:\\SETUP\\AUTOEXEC.WIN: there is no such folder"},
        {{"ls", given, "NOTE.TXT"}, "vexa: image ls: A:\\NOTE.TXT: there is no such folder"},
        {{"new", "fdi", given}, "vexa: image new: " + given + ": it exists already"},
        {{"info", zip},
         "vexa: image info: " + zip +
             ": a ZIP archive, not a disk image: unpack it first and give the "
             "image inside"},
        {{"ls", zip + "@1"},
         "vexa: image ls: " + zip +
             ": a ZIP archive, not a disk image: unpack it first and give "
             "the image inside"},
    };
    for (const auto& c : refusals) {
        const RunResult r = tool(c.words, dir.path());
        EXPECT_EQ(r.status, 1) << c.said;
        EXPECT_EQ(r.err, c.said + "\n");
    }
    EXPECT_TRUE(readFile(image) == before);
}

TEST(ImageTool, NewImagesAreReadByFsckMtoolsAndTheProgram) {
    VEXA_NEED_IMAGE_TOOLS();
    struct Case {
        std::vector<std::string> words;
        std::uint64_t volumeAt, fileSize;
    };
    // A hard disk's volume starts at cylinder 1, so 69632 bytes lie between the header and it.
    // Sizes are rounded up to whole cylinders: 8 MB is 8388608 / 69632 = 120.5, hence 121. The 603
    // cylinders made when no size is given are what 40 MB comes to in the same way (602.4).
    const Case cases[] = {
        {{"new", "fdi", "x.fdi"}, 4096, 4096 + 1261568},
        {{"new", "hdi", "x.hdi", "8"}, 4096 + 69632, 4096 + 69632 * 121},
        {{"new", "hdi", "x.hdi"}, 4096 + 69632, 4096 + 69632 * 603},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[2] + (c.words.size() > 3 ? " " + c.words[3] : ""));
        // Each case needs a folder of its own: two of them make x.hdi, and new refuses a file that
        // exists already.
        TempDir dir;
        const fs::path image = dir / c.words[2];
        ASSERT_EQ(tool(c.words, dir.path()).status, 0);
        EXPECT_EQ(fs::file_size(image), c.fileSize);
        const Shell check = fsck(readFile(image).substr(c.volumeAt), dir.path());
        EXPECT_EQ(check.status, 0) << check.out;
        EXPECT_EQ(mtools("mdir -b", image, c.volumeAt, "::").status, 0);
        // A data folder put in with the tool, and the switch run on it.
        for (const char* folder : {"ZORVIK", "SETUP"})
            ASSERT_EQ(tool({"mkdir", image.string(), folder}, dir.path()).status, 0);
        // The folders must be made before this, as put does not create them. SETUP/AUTOEXEC.DOS is
        // deliberately not among the files: the Windows switch does without it, and info has to
        // report it missing at the end.
        for (const char* file : {"ZORVIK/vexa.ini", "ZORVIK/vexa.PAL", "SETUP/AUTOEXEC.WIN", "AUTOEXEC.BAT"})
            ASSERT_EQ(tool({"put", (kDemoDisk / file).string(), image.string(), file}, dir.path()).status, 0) << file;
        const test::SwitchRun s = test::runWindowsSwitch(image.string());
        EXPECT_EQ(s.run.status, 0) << s.run.err;
        EXPECT_TRUE(s.said(test::kCopyDoneLine));
        // The switch has copied the prepared Windows file over the startup file, and mtools must
        // see that in the image. The fsck after it then checks the volume as the program's own
        // writing left it.
        EXPECT_EQ(mtools("mtype", image, c.volumeAt, "::AUTOEXEC.BAT").out,
                  test::readFile(kDemoDisk / "SETUP" / "AUTOEXEC.WIN"));
        EXPECT_EQ(fsck(readFile(image).substr(c.volumeAt), dir.path()).status, 0);
        // The DOS switch's prepared file was left out: info names it.
        EXPECT_NE(tool({"info", image.string()}, dir.path())
                      .out.find("data folders: A:\\ZORVIK (missing: A:\\SETUP\\AUTOEXEC.DOS)\n"),
                  std::string::npos);
    }
}

// The recipe for a data folder in one's own image, as the README and the
// manual page write it: the same commands in both, and run as written in a
// copy of the demo disk on a fresh image it ends with a switch that works.
std::vector<std::string> readmeRecipe() {
    std::istringstream readme(readFile(fs::path(VEXA_SOURCE_DIR) / "README.md"));
    std::vector<std::string> lines;
    bool in = false;
    for (std::string line; std::getline(readme, line);) {
        // Once the sentence is found, the lines indented by four blanks are taken without the
        // indent. Text or blank lines before the first of them are passed over, but the first line
        // not indented after them ends the recipe, so a blank line inside it would cut it short.
        // If the sentence is reworded the result is empty.
        if (line.starts_with("So a data folder goes into an image of one's own")) in = true;
        else if (in && line.starts_with("    ")) lines.push_back(line.substr(4));
        else if (in && !lines.empty()) break;
    }
    return lines;
}

// Gives the page's example as plain shell lines, to be compared with the README's. Examples before
// the introducing words are passed over, and the next .EX to .EE after them is taken. The escape
// for a backslash is undone last: done first, "\e-" would become "\-" and then lose its backslash
// as a minus. Each search goes on behind the text just put in, so a replacement is not read again.
std::vector<std::string> manualRecipe() {
    std::istringstream page(readFile(fs::path(VEXA_SOURCE_DIR) / "man" / "vexa.1"));
    std::vector<std::string> lines;
    bool seen = false, in = false;  // the example's words, then its lines
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with("A new hard-disk image with a data folder in it")) seen = true;
        else if (seen && line == ".EX") in = true;
        else if (in && line == ".EE") break;
        else if (in) lines.push_back(line);
    }
    // troff's escapes as the page uses them: \- a minus, \(aq a quote, \e a backslash.
    for (std::string& line : lines)
        for (const auto& [troff, plain] :
             {std::pair<std::string, std::string>{"\\-", "-"}, {"\\(aq", "'"}, {"\\e", "\\"}})
            for (std::size_t at = 0; (at = line.find(troff, at)) != std::string::npos; at += plain.size())
                line.replace(at, troff.size(), plain);
    return lines;
}

TEST(ImageTool, TheRecipeForADataFolderEndsWithAWorkingSwitch) {
    const std::vector<std::string> recipe = readmeRecipe();
    // This must stop the test when the sentence was not found: two empty recipes would compare
    // equal, and back() needs at least one line.
    ASSERT_GE(recipe.size(), 2u);
    EXPECT_EQ(manualRecipe(), recipe);
    EXPECT_TRUE(recipe.back().starts_with("vexa --switch windows")) << recipe.back();
    TempDir dir;
    const fs::path disk = dir / "disk", bin = dir / "bin";
    // The recipe writes its image into the current folder, so it runs in a copy and the demo disk
    // in the source tree stays as it is.
    fs::copy(kDemoDisk, disk, fs::copy_options::recursive);
    fs::create_directories(bin);
    // The recipe calls plain vexa. A link of that name in a folder put first on PATH makes the
    // shell run the binary under test and not an installed one.
    fs::create_symlink(VEXA_BINARY, bin / "vexa");
    // With set -e the script ends at the first command that fails, so a failure in the middle is
    // not hidden by a later success. The cd makes the recipe's relative paths mean the copied
    // disk.
    std::string script = "set -e\ncd '" + disk.string() + "'\nexport PATH='" + bin.string() + "':\"$PATH\"\n";
    for (const std::string& line : recipe) script += line + "\n";
    writeFile(dir / "recipe.sh", script);
    const Shell r = sh("sh '" + (dir / "recipe.sh").string() + "'");
    EXPECT_EQ(r.status, 0) << r.out;
    // The name my.hdi comes from the recipe's own text, so it has to change here when the
    // documents change it.
    const RunResult live = tool({"cat", (disk / "my.hdi").string(), "AUTOEXEC.BAT"}, dir.path());
    EXPECT_EQ(live.out, readFile(kDemoDisk / "SETUP" / "AUTOEXEC.WIN"));
}

TEST(ImageTool, WorksOnAFolderAlike) {
    TempDir dir;
    const fs::path drive = dir / "drive";
    fs::create_directories(drive);
    test::writeFile(dir / "note.txt", "note");
    ASSERT_EQ(tool({"mkdir", drive.string(), "SUB"}, dir.path()).status, 0);
    // The folder was made as SUB and is named here as sub. On a host where case matters, the file
    // must still land in SUB, which the next line checks by the exact path; cat then finds it by a
    // name in small letters.
    ASSERT_EQ(tool({"put", (dir / "note.txt").string(), drive.string(), "sub\\NOTE.TXT"}, dir.path()).status, 0);
    EXPECT_EQ(test::readFile(drive / "SUB" / "NOTE.TXT"), "note");
    EXPECT_EQ(tool({"cat", drive.string(), "SUB\\note.txt"}, dir.path()).out, "note");
    EXPECT_TRUE(std::regex_search(tool({"ls", drive.string(), "SUB"}, dir.path()).out,
                                  std::regex("^----A +4 [0-9-]{10} [0-9:]{8} NOTE.TXT\n$")));
}

TEST(ImageTool, BadCommandLinesAreStatus2) {
    TempDir dir;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "usage: vexa image info IMAGE... [--json]"},
        {{"format", "x"}, "vexa: image knows no command format (try vexa image --help)"},
        {{"cat", "x"}, "vexa: image cat: wrong number of words (try vexa image --help)"},
    };
    // Status 2 is for a command line the tool cannot make sense of. Only the first line of the
    // error is compared, so longer usage text may follow it.
    for (const auto& [words, said] : cases) {
        const RunResult r = tool(words, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), said);
    }
    // The words are in order here but the value is out of range, so the status is 1 and not 2. The
    // size is checked before the image is made: no x.hdi may be left in the working folder.
    const RunResult size = tool({"new", "hdi", "x.hdi", "4"}, dir.path());
    EXPECT_EQ(size.status, 1);
    EXPECT_EQ(size.err, "vexa: image new: image new hdi wants a size in megabytes from 5 to 512, not '4'\n");
    EXPECT_FALSE(fs::exists(dir / "x.hdi"));
}

}  // namespace
}  // namespace vexa
