// The folders that hold both data files, found in an image that mtools wrote:
// what the page offers as the data folder.
#include <gtest/gtest.h>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "machine/dos/data_folders.h"
#include "machine/dos/image/image_drive.h"
#include "machine/dos/image/memory_device.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

// A hard-disk image whose volume holds `files` (paths with `/`, folders
// made as needed), each holding its own name.
std::vector<uint8_t> imageHolding(const fs::path& scratch, const std::vector<std::string>& files) {
    const fs::path v = scratch / "folders.vol";
    writeFile(v, hardDiskVolume(scratch));
    for (const std::string& file : files) {
        std::string folder;
        for (std::size_t slash = file.find('/'); slash != std::string::npos; slash = file.find('/', slash + 1)) {
            folder = file.substr(0, slash);
            mtools("mmd -D s", v, 0, "'::" + folder + "'");
        }
        writeFile(scratch / "content", file);
        EXPECT_EQ(mtools("mcopy -D o", v, 0, "'" + (scratch / "content").string() + "' '::" + file + "'").status, 0)
            << file;
    }
    const std::string disk = hdi(kDisk, asDisk(readFile(v)));
    return std::vector<uint8_t>(disk.begin(), disk.end());
}

TEST(DataFolders, FoldersHoldingBothFilesShallowestFirst) {
    VEXA_NEED_IMAGE_TOOLS();
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<Bytes> found;
    };
    const std::vector<Case> cases = {
        {"the demo's layout", {"ZORVIK/VEXA.INI", "ZORVIK/VEXA.PAL", "AUTOEXEC.BAT"}, {"A:\\ZORVIK"}},
        {"the root itself", {"VEXA.INI", "VEXA.PAL"}, {"A:\\"}},
        {"one of the two is not enough",
         {"HALF/VEXA.PAL", "OTHER/VEXA.INI", "VEXA.INI", "NAMES/VEXA.IN", "NAMES/VEXA.PA"},
         {}},
        {"names in any case, as DOS matches them", {"GAME/vexa.ini", "GAME/Vexa.Pal"}, {"A:\\GAME"}},
        {"a folder named like a data file does not count", {"DIRS/VEXA.INI/X", "DIRS/VEXA.PAL"}, {}},
        {"shallowest first, four folders deep at most",
         {"A/B/C/D/E/VEXA.INI", "A/B/C/D/E/VEXA.PAL", "A/B/C/D/VEXA.INI", "A/B/C/D/VEXA.PAL", "X/Y/VEXA.INI",
          "X/Y/VEXA.PAL", "Z/VEXA.INI", "Z/VEXA.PAL"},
         {"A:\\Z", "A:\\X\\Y", "A:\\A\\B\\C\\D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<uint8_t> bytes = imageHolding(dir.path(), c.files);
        std::string error;
        auto drive = image::openImage(std::make_unique<image::MemoryDevice>(bytes, false), 0, error);
        ASSERT_TRUE(drive) << error;
        EXPECT_EQ(findDataFolders(*drive, 'A'), c.found);
    }
}

TEST(DataFolders, AHugeTreeIsLookedIntoOnlySoFar) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i) files.push_back("F" + std::to_string(10 + i) + "/README.TXT");
    files.push_back("ZZ/VEXA.INI");
    files.push_back("ZZ/VEXA.PAL");
    std::vector<uint8_t> bytes = imageHolding(dir.path(), files);
    std::string error;
    auto drive = image::openImage(std::make_unique<image::MemoryDevice>(bytes, false), 0, error);
    ASSERT_TRUE(drive) << error;
    EXPECT_EQ(findDataFolders(*drive, 'A'), std::vector<Bytes>{"A:\\ZZ"});
    // The root and the first ten folders: ZZ, made last, is not among them.
    EXPECT_EQ(findDataFolders(*drive, 'A', 4, 11), std::vector<Bytes>{});
}

}  // namespace
}  // namespace vexa::test
