// `vexa image rm`, `rmdir` and `ren`, run as the real binary on images the
// tests build and on a host folder: what they change mtools and fsck.fat
// read as changed, and what they refuse leaves the image byte for byte and
// the folder as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "images/anex86_writer.h"
#include "images/d88_writer.h"
#include "images/damage.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::readFile;
using test::runImageTool;
using test::RunResult;
using test::TempDir;
using test::writeFile;
using namespace test::img;

// The names mtools lists in a folder of the volume at `at`, one a line.
std::string names(const fs::path& image, std::uint64_t at, const std::string& folder) {
    // mdir -b prints one full path a line, a folder with a slash at its end. The tests compare the
    // whole output, so an entry too many shows as well as one missing.
    return mtools("mdir -b", image, at, "'::" + folder + "'").out;
}

TEST(ImageEdits, RemoveAndRenameAsMtoolsAndFsckSeeIt) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    // at is where the volume starts in the image: behind the FDI's header, or behind the HDI's
    // header and cylinder 0. volume() hands on everything from there to the end of the file.
    struct Case {
        const char* what;
        std::string image;
        std::uint64_t at;
        std::string volume(const std::string& file) const { return file.substr(at); }
    };
    // The long name of vexa.PAL, which mtools writes, goes with its entry.
    const fs::path folder = dir / "game";
    test::writeZorvik(folder);
    writeFile(folder / "AUTOEXEC.BAT", "old\r\n");
    writeFile(folder / "SETUP" / "AUTOEXEC.WIN", "new\r\n");
    const Case cases[] = {
        {"FAT12 in an FDI", fdi(holding(dir.path(), floppyVolume(dir.path()), folder)), 4096},
        {"FAT32 in an HDI",
         hdi(kFat32Disk, hardDisk(kFat32Disk, {{0x61, 1, 262, holding(dir.path(), fat32Volume(dir.path()), folder)}})),
         4096 + kFat32Disk.cylinderBytes()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path image = dir / "game.img";
        writeFile(image, c.image);
        const std::string given = image.string();
        // The order matters: SETUP must be PREPARED before the next two commands name it, and
        // rmdir takes the folder only once its file is gone. Capitals, small letters and a drive
        // letter must all lead to the same entries.
        for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
                 {"ren", given, "ZORVIK\\VEXA.PAL", "COLOURS.PAL"},
                 {"ren", given, "setup", "PREPARED"},
                 {"rm", given, "PREPARED\\AUTOEXEC.WIN"},
                 {"rmdir", given, "a:\\prepared"},
                 {"rm", given, "autoexec.bat"},
             }) {
            const RunResult r = runImageTool(words, dir.path());
            EXPECT_EQ(r.status, 0) << words[0] << " " << words[2] << ": " << r.err;
        }
        EXPECT_EQ(names(image, c.at, "/"), "::/ZORVIK/\n");
        EXPECT_EQ(names(image, c.at, "/ZORVIK"), "::/ZORVIK/COLOURS.PAL\n::/ZORVIK/vexa.ini\n");
        // A rename changes the entry and not the data, so the palette must read the same under its
        // new name.
        EXPECT_EQ(mtools("mtype", image, c.at, "::ZORVIK/COLOURS.PAL").out, test::kZorvikPalette);
        // No long name left naming nothing, no cluster left taken, and on
        // FAT32 the free count of FSInfo true.
        const Shell judged = fsck(c.volume(readFile(image)), dir.path());
        EXPECT_EQ(judged.status, 0) << judged.out;
        EXPECT_EQ(runImageTool({"check", given}, dir.path()).status, 0);
    }
}

// Refused, said in one line, the image byte for byte: as every write is
// refused, and for what each command cannot do.
TEST(ImageEdits, RefusalsLeaveTheImageByteForByte) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string sound = gameVolume(dir.path());
    std::string damaged = sound;
    Poke poke(damaged);
    // The damage goes into the string damaged through poke. The row that uses it expects a message
    // that goes on with "cluster", so the damage picked here has to be one reported that way.
    damages()[1].damage(poke);
    const fs::path image = dir / "game.img";
    const std::string floppy = holding(dir.path(), floppyVolume(dir.path()), dir / "game"), fdiOf = fdi(floppy);
    struct Case {
        std::string image;
        // Run once the image is written, to bring it into the state the refusal needs; nullptr
        // where the image will do as it is.
        std::function<void()> before;
        std::vector<std::string> words;  // after the command, the image's word is added
        std::string said;
    };
    // Shared by the row that takes the lock and the loop that gives it up; -1 means none is held.
    int held = -1;
    // Ends the lines about a change the image would not take. Lines about the words given, such as
    // a path that names nothing, go without it.
    const std::string in = " (the image " + image.string() + ")";
    const std::vector<Case> cases = {
        {fdiOf, nullptr, {"rm", "SUB"}, "A:\\SUB: it is a folder (image rmdir removes an empty one)"},
        {fdiOf, nullptr, {"rm", "SUB\\NONE.TXT"}, "A:\\SUB\\NONE.TXT: there is no such file"},
        {fdiOf, nullptr, {"rm", "A:\\"}, "A:\\: it is the root folder"},
        {fdiOf,
         [&] { mtools("mattrib", image, 4096, "+r ::SUB/A.TXT"); },
         {"rm", "SUB\\A.TXT"},
         "cannot remove A:\\SUB\\A.TXT: the file has the read-only attribute" + in},
        {fdiOf, nullptr, {"rmdir", "SUB"}, "cannot remove A:\\SUB: the folder is not empty" + in},
        {fdiOf, nullptr, {"rmdir", "SUB\\A.TXT"}, "A:\\SUB\\A.TXT: it is no folder (image rm removes a file)"},
        {fdiOf,
         nullptr,
         {"ren", "SUB\\A.TXT", "b.txt"},
         "cannot rename A:\\SUB\\A.TXT to b.txt: something has that name already" + in},
        {fdiOf,
         nullptr,
         {"ren", "SUB\\A.TXT", "NUL.TXT"},
         "cannot name a file or folder A:\\SUB\\NUL.TXT: DOS keeps that name for a device"},
        {fdiOf,
         nullptr,
         {"ren", "SUB\\A.TXT", "TOOLONGNAME.TXT"},
         "cannot name a file or folder A:\\SUB\\TOOLONGNAME.TXT: it is no 8.3 DOS name (up to 8 characters, a dot "
         "and up to 3)"},
        {fdiOf,
         nullptr,
         {"ren", "SUB\\A.TXT", "..\\A.TXT"},
         "..\\A.TXT: ren gives a name inside the same folder; give the name alone"},
        {fdiOf,
         nullptr,
         {"ren", "NONE", "X"},
         "A:\\NONE: there is no such file or folder (a DOS path with a backslash must be quoted in the shell, which "
         "takes an unquoted one away)"},
        {d88(floppy, true),
         nullptr,
         {"rm", "SUB\\A.TXT"},
         "cannot remove A:\\SUB\\A.TXT: the image is write-protected" + in},
        {hdi(kDisk, asDisk(damaged)),
         nullptr,
         {"ren", "AUTOEXEC.BAT", "OLD.BAT"},
         "cannot rename A:\\AUTOEXEC.BAT to OLD.BAT: the volume is damaged: cluster "},
        {fdiOf,
         [&] {
             // The lock belongs to this open file and stands against the vexa process until the
             // loop closes it. It is advisory, so the test's own readFile still works.
             held = ::open(image.c_str(), O_RDWR);
             ::flock(held, LOCK_EX);
         },
         {"rmdir", "ZORVIK"},
         "cannot remove A:\\ZORVIK: the image is locked by another process" + in},
        {fdiOf,
         [&] { fs::permissions(image, fs::perms::owner_read); },
         {"rm", "AUTOEXEC.BAT"},
         "cannot remove A:\\AUTOEXEC.BAT: the image file has no write permission" + in},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        // A new file for each row, so that neither the mode nor the attribute set for one reaches
        // the next.
        fs::remove(image);
        writeFile(image, c.image);
        if (c.before) c.before();
        // Read after the row's preparation, because mattrib changes the image too; read earlier,
        // that change would be taken for one of vexa's.
        const std::string before = readFile(image);
        std::vector<std::string> words = c.words;
        // The image goes in behind the command, so {"rm", "SUB"} runs as rm IMAGE SUB.
        words.insert(words.begin() + 1, image.string());
        const RunResult r = runImageTool(words, dir.path());
        EXPECT_EQ(r.status, 1);
        // The first line is cut to the length of the expected text, so said may stop early, as the
        // damage row does after "cluster ". A line that is shorter still fails.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1).substr(0, ("vexa: image " + c.words[0] + ": " + c.said).size()),
                  "vexa: image " + c.words[0] + ": " + c.said)
            << r.err;
        EXPECT_TRUE(readFile(image) == before);
        // Closing releases the lock, and exchange sets held back to -1 so that the next row does
        // not close the same number again.
        if (held >= 0) ::close(std::exchange(held, -1));
    }
}

// On a host folder through the folder drive: names as DOS matches them,
// the change in the folder that holds the name, links and read-only files
// refused, and a refusal leaves the folder as it was.
TEST(ImageEdits, WorkOnAFolderAlike) {
    TempDir dir;
    const fs::path drive = dir / "drive";
    // The host's names are in small letters and most commands below use capitals, so a file found
    // shows that case was not looked at.
    writeFile(drive / "game" / "readme.txt", "read me\r\n");
    writeFile(drive / "game" / "a.txt", "a\r\n");
    writeFile(drive / "game" / "b.txt", "b\r\n");
    writeFile(drive / "game" / "locked.txt", "locked\r\n");
    ::chmod((drive / "game" / "locked.txt").c_str(), 0444);
    fs::create_directories(drive / "empty");
    // The target is taken from the link's own folder, so it leads to a real file: the refusal is
    // for being a link, not for leading nowhere.
    fs::create_symlink("a.txt", drive / "game" / "link.txt");
    const std::string d = drive.string();
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"rm", d, "GAME"}, "A:\\GAME: it is a folder (image rmdir removes an empty one)"},
        {{"rm", d, "GAME\\LOCKED.TXT"},
         "cannot remove A:\\GAME\\LOCKED.TXT: it is read-only (no write permission for anyone) (the folder " + d + ")"},
        {{"rm", d, "GAME\\LINK.TXT"},
         "cannot remove A:\\GAME\\LINK.TXT: it is a link on the host, which vexa does not remove (the folder " + d +
             ")"},
        {{"rmdir", d, "GAME"}, "cannot remove A:\\GAME: the folder is not empty (the folder " + d + ")"},
        {{"ren", d, "GAME\\B.TXT", "A.TXT"},
         "cannot rename A:\\GAME\\B.TXT to A.TXT: something has that name already (the folder " + d + ")"},
    };
    // One snapshot serves all the refusals, since none of them may change anything.
    const auto before = test::snapshot(drive);
    for (const auto& [words, said] : refusals) {
        const RunResult r = runImageTool(words, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vexa: image " + words[0] + ": " + said + "\n");
    }
    EXPECT_EQ(test::snapshot(drive), before);
    // These come after the refusals, which still need B.TXT and a.txt in place. The second gives
    // a.txt its own name in capitals, which must not be refused as a name already taken.
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"ren", d, "GAME\\README.TXT", "READ.ME"},
             {"ren", d, "game\\a.txt", "A.TXT"},
             {"rm", d, "GAME\\B.TXT"},
             {"rmdir", d, "EMPTY"},
         })
        EXPECT_EQ(runImageTool(words, dir.path()).status, 0) << words[0] << " " << words[2];
    EXPECT_EQ(readFile(drive / "game" / "READ.ME"), "read me\r\n");
    // A name that differs in case alone is the one given.
    EXPECT_EQ(readFile(drive / "game" / "A.TXT"), "a\r\n");
    // The old spelling must be gone as well, or the rename would have left two files on a host
    // that tells case apart.
    EXPECT_FALSE(fs::exists(drive / "game" / "a.txt"));
    EXPECT_FALSE(fs::exists(drive / "game" / "b.txt"));
    EXPECT_FALSE(fs::exists(drive / "empty"));
}

}  // namespace
}  // namespace vexa
