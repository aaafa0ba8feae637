// COPY with an image drive at either end, or both: the same messages and
// statuses as on folders; a refused copy leaves the image byte for byte, a
// done one leaves a volume fsck.fat finds clean and mtools reads.
#include <gtest/gtest.h>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/mtools.h"
#include "machine/dos/command_interpreter.h"
#include "machine/host_drives.h"
#include "machine/dos/image/image_drive.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

// Each case runs one COPY line against a fresh image on A: and a shared host folder on B:, then
// compares the status, the console output and the image's bytes.
TEST(ImageCopy, CopiesIntoOutOfAndWithinAnImageAsOnFolders) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path folder = dir / "folder", source = dir / "src";
    fs::create_directory(folder);
    writeFile(source, "source bytes\r\n");
    writeFile(folder / "IN.TXT", "from the folder\r\n");
    // Has to exceed the volume's free space, since the last case expects the copy to be refused
    // for lack of room.
    writeFile(folder / "BIG.BIN", std::string(1300000, 'b'));
    const fs::path v = dir / "v";
    writeFile(v, floppyVolume(dir.path()));
    mtools("mmd", v, 0, "::ZORVIK");
    mtools("mcopy", v, 0, "'" + source.string() + "' ::SRC.TXT");
    const fs::path image = dir / "game.fdi";
    // Kept in memory as the starting point of each case and as the reference that a refused copy
    // is compared with.
    const std::string pristine = fdi(readFile(v));

    struct Case {
        Bytes line;
        int status;
        Bytes message;
        const char* file;  // in the image, checked by mtype; "" for none
        const char* holds;
    };
    // A target that is a directory keeps the source's name: a:\src.txt to a:\zorvik gives
    // ZORVIK/SRC.TXT. Names match in either case, so A:\SRC.TXT and a:\Src.Txt are one file and
    // that copy is refused.
    const std::vector<Case> cases = {
        {"copy A:\\SRC.TXT A:\\DST.TXT", 0, "        1 File(s) copied", "DST.TXT", "source bytes\r\n"},
        {"copy a:\\src.txt a:\\zorvik", 0, "        1 File(s) copied", "ZORVIK/SRC.TXT", "source bytes\r\n"},
        {"copy B:\\IN.TXT A:\\ZORVIK\\IN.TXT", 0, "        1 File(s) copied", "ZORVIK/IN.TXT", "from the folder\r\n"},
        {"copy A:\\SRC.TXT B:\\OUT.TXT", 0, "        1 File(s) copied", "", ""},
        {"copy A:\\SRC.TXT a:\\Src.Txt", 1, "File cannot be copied onto itself", "", ""},
        {"copy A:\\NONE.TXT A:\\X.TXT", 1, "File not found - A:\\NONE.TXT", "", ""},
        {"copy A:\\SRC.TXT A:\\NODIR\\X.TXT", 1, "File creation error", "", ""},
        {"copy B:\\BIG.BIN A:\\BIG.BIN", 1, "Insufficient disk space", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Undoes the previous case's copy before the drive is opened, so the cases do not depend
        // on their order. The folder on B: is not reset.
        writeFile(image, pristine);
        std::string error;
        DriveTable drives;
        auto drive = image::openImageDrive(image.string(), 0, error);
        ASSERT_TRUE(drive) << error;
        drives.mount('A', std::move(drive));
        auto folderOnB = test::folderDrive(folder);
        ASSERT_TRUE(folderOnB);
        drives.mount('B', std::move(folderOnB));
        std::vector<Bytes> console;
        CommandInterpreter interpreter(drives, [&](const Bytes& line) { console.push_back(line); });
        EXPECT_EQ(interpreter.run(c.line), c.status);
        EXPECT_EQ(console, std::vector<Bytes>{c.message});
        // The drive is still mounted here, so the copy must have reached the file by the time run
        // returns.
        const std::string after = readFile(image);
        if (c.status != 0) {
            EXPECT_TRUE(after == pristine) << "the image changed";
        }
        // The volume starts after a 4096-byte header, the same offset mtools gets below. Refused
        // copies are checked too.
        EXPECT_EQ(fsck(after.substr(4096), dir.path()).status, 0);
        if (*c.file) {
            EXPECT_EQ(mtools("mtype", image, 4096, std::string("::") + c.file).out, c.holds);
        }
    }
    // The copy out of the image leaves its result on B:, which the loop does not look at.
    EXPECT_EQ(readFile(folder / "OUT.TXT"), "source bytes\r\n");
}

}  // namespace
}  // namespace vexa::test
