// Whole headless runs on a disk image: for each format, the viewer and both
// switches show and trace exactly what they do on a folder holding the same
// files, and the switched startup file is what mtools then reads in the
// image; refusals end a run at --drive, or fail its copy leaving the image
// byte for byte.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/formats.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "switch_run.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

// The tests treat this folder as read-only: runs that may rewrite a startup file work on a copy or
// inside an image, so its files can also serve as the expected bytes.
const fs::path kDemo = fs::path(VEXA_SOURCE_DIR) / "examples" / "disk";

struct Flow {
    const char* name;
    const char* script;
};
// Each script is fed to the program as its input, one command to a line. The name serves failure
// messages.
const Flow kFlows[] = {
    {"Windows switch", "key 1\npoll\nkey x\npoll\nkey y\npoll\n"},
    {"DOS switch", "key 2\npoll\nkey x\npoll\nkey y\npoll\n"},
    {"viewer", "key 3\npoll\nkey 2\npoll\nkey 2\npoll\nkey x\npoll\n"},
};

// Everything of a run that is compared between folder and image. The dumps are held as bytes
// because the next run writes to the same paths.
struct Seen {
    RunResult run;
    std::string screen, plane;
};
// The program gets one dump prefix, "end", and the text and the picture are read back under that
// prefix with their own suffixes.
Seen runOn(const std::string& drive, const Flow& flow, const fs::path& scratch) {
    const fs::path dump = scratch / "end";
    Seen s;
    s.run = runHeadless(drive, flow.script, {"A:\\ZORVIK"}, {"--dump-at-end", dump.string()});
    s.screen = readFile(dump.string() + ".txt");
    s.plane = readFile(dump.string() + "-plane.png");
    return s;
}

// For each flow the folder run comes first and is the reference, and every format is then held
// against it. No expected screen or trace is spelled out here, so a change that alters both kinds
// of drive alike passes.
TEST(ImageRuns, EachFormatRunsAsAFolderDoes) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string flop = holding(dir.path(), floppyVolume(dir.path()), kDemo),
                      part = holding(dir.path(), hardDiskVolume(dir.path()), kDemo),
                      fat32 = holding(dir.path(), fat32Volume(dir.path()), kDemo);
    for (const Flow& flow : kFlows) {
        const fs::path folder = dir / "folder";
        // A switch rewrites the folder's startup file, so each flow starts from a fresh copy.
        // Without the removal, fs::copy would also fail on the files already there.
        fs::remove_all(folder);
        fs::copy(kDemo, folder, fs::copy_options::recursive);
        const Seen onFolder = runOn(folder.string(), flow, dir.path());
        for (const Format& f : formats()) {
            SCOPED_TRACE(std::string(f.name) + ", " + flow.name);
            const fs::path image = dir / "game.img";
            // The FAT32 flag is asked first, so a format with both flags set gets the FAT32
            // volume, not the plain hard disk one.
            writeFile(image, f.wrap(f.fat32 ? fat32 : f.hard ? part : flop));
            const Seen onImage = runOn(image.string(), flow, dir.path());
            EXPECT_EQ(onImage.run.status, onFolder.run.status) << onImage.run.err;
            EXPECT_EQ(onImage.run.trace, onFolder.run.trace);
            // Compared inside EXPECT_TRUE so that a mismatch does not print whole dumps, one of
            // them binary.
            EXPECT_TRUE(onImage.screen == onFolder.screen);
            EXPECT_TRUE(onImage.plane == onFolder.plane);
            const std::string volume = f.unwrap(readFile(image));
            EXPECT_EQ(fsck(volume, dir.path()).status, 0);
            const fs::path v = dir / "after.vol";
            writeFile(v, volume);
            // The expected bytes are those the folder run left behind, not a fixed file, so the
            // same line holds for every flow. The offset is 0 because after.vol is the bare volume
            // without its container.
            EXPECT_EQ(mtools("mtype", v, 0, "::AUTOEXEC.BAT").out, readFile(folder / "AUTOEXEC.BAT"));
        }
    }
}

TEST(ImageRuns, APartitionByNumberIsTheDrive) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Geometry g{512, 17, 8, 20};
    const std::string empty = mkfs(dir.path(), 8 * g.cylinderBytes(), "-F 12 -S 1024 -s 1"),
                      demo = holding(dir.path(), empty, kDemo);
    const fs::path image = dir / "two.hdi";
    // Two partitions of 8 cylinders each, at cylinders 1 to 8 and 10 to 17 of 20. The demo is in
    // the second alone, so a suffix that was ignored or off by one shows up in the results below.
    writeFile(image, hdi(g, hardDisk(g, {{0x01, 1, 8, empty}, {0x01, 10, 8, demo}})));
    const SwitchRun first = runWindowsSwitch(image.string() + "@1");
    EXPECT_EQ(first.run.status, 53) << "the first partition has no ZORVIK";
    const SwitchRun second = runWindowsSwitch(image.string() + "@2");
    EXPECT_EQ(second.copyStatus, 0);
    EXPECT_TRUE(second.said(kCopyDoneLine));
    // A cylinder is 512 * 17 * 8 = 69632 bytes, so partition 2 starts at 4096 + 10 * 69632 =
    // 700416 in the file, the 4096 being the HDI header.
    EXPECT_EQ(mtools("mtype", image, 4096 + 10 * g.cylinderBytes(), "::AUTOEXEC.BAT").out,
              readFile(kDemo / "SETUP" / "AUTOEXEC.WIN"));
}

TEST(ImageRuns, RefusedCopiesAreShownAndLeaveTheImageAsItWas) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "game.fdi";
    const std::string volume = holding(dir.path(), floppyVolume(dir.path()), kDemo);
    struct Case {
        const char* what;
        std::function<void()> before;
        std::string why;  // the end of the host's line
    };
    // The lock case stores its descriptor here through a reference capture; -1 means that no lock
    // is held.
    int held = -1;
    const Case cases[] = {
        {"the startup file is read-only", [&] { mtools("mattrib", image, 4096, "+r ::AUTOEXEC.BAT"); },
         "A:\\AUTOEXEC.BAT: the file has the read-only attribute"},
        {"the emulator holds a lock",
         [&] {
             // flock locks belong to the open file description, so the program, which opens the
             // image for itself, conflicts with this one until it is closed.
             held = ::open(image.c_str(), O_RDWR);
             ::flock(held, LOCK_EX);
         },
         "A:\\AUTOEXEC.BAT: the image is locked by another process"},
        {"the image file may not be written", [&] { fs::permissions(image, fs::perms::owner_read); },
         "A:\\AUTOEXEC.BAT: the image file has no write permission"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(image, fdi(volume));
        c.before();
        // Taken after the case's preparation, since mattrib itself changes bytes in the image.
        const std::string before = readFile(image);
        const SwitchRun s = runWindowsSwitch(image.string());
        EXPECT_EQ(s.copyStatus, 1);
        EXPECT_TRUE(s.said(kCopyFailedLine));
        EXPECT_EQ(s.run.status, 1);
        // The whole of the error output is compared, so an extra line or a different reason fails
        // the test.
        EXPECT_EQ(s.run.err, "vexa: cannot copy A:\\SETUP\\AUTOEXEC.WIN to A:\\AUTOEXEC.BAT: " + c.why +
                                 " (drive A: is the image " + image.string() + ")\n");
        EXPECT_TRUE(readFile(image) == before);
        // Closing drops the lock, and the reset keeps a later round from closing the same number
        // again.
        if (held >= 0) ::close(held), held = -1;
        // Gives back the write permission a case may have taken, so that a round after it could
        // write the image anew.
        fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write);
    }
}

TEST(ImageRuns, ImagesThatCannotBeDrivesEndTheRunAtOnce) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string flop = holding(dir.path(), floppyVolume(dir.path()), kDemo);
    writeFile(dir / "garbage.hdi", std::string(5000, 'g'));
    writeFile(dir / "game.fdi", fdi(flop));
    // A real directory whose name looks like a partition suffix, for the last case.
    fs::create_directory(dir / "folder@2");
    struct Case {
        std::vector<std::string> drives;
        int status;
        const char* says;
    };
    // Drives are named relative to the run's working directory. In the fourth case the bare name
    // and @1 lead to the same volume, so the second --drive is the one refused.
    const std::vector<Case> cases = {
        {{"A=garbage.hdi"}, 2, "garbage.hdi: not a disk image of a known format"},
        {{"A=game.fdi@2"}, 2, "game.fdi: "},
        {{"A=game.fdi@0"}, 2, "game.fdi@0: @N wants a partition number from 1"},
        {{"A=game.fdi", "B=game.fdi@1"}, 2, "game.fdi@1: this volume is already another drive"},
        {{"A=none.hdi@1"}, 2, "none.hdi@1"},
        {{"A=folder@2"}, 0, ""},  // a folder, whatever its name ends with
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--headless"};
        for (const std::string& d : c.drives) args.insert(args.end(), {"--drive", d});
        const RunResult r = runBinary(args, dir.path());
        EXPECT_EQ(r.status, c.status) << c.drives[0] << ": " << r.err;
        // An empty text is found at position 0, so the folder case passes this check whatever was
        // printed.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refusal has to be exactly one line; a run that starts is not held to that.
        if (c.status == 2) {
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

}  // namespace
}  // namespace vexa::test
