// The folders that hold both data files, found in an image that mtools wrote:
// what the page offers as the data folder; a folder that loops back searched
// once.
#include <gtest/gtest.h>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/looping.h"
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
    // Results are ordered by depth, not by the order of creation: in the last case Z is one folder
    // deep, X\Y two and A\B\C\D four, while E, at five, is left out.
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
        // A fresh folder and image for every case, so that no files carry over from the one
        // before.
        TempDir dir;
        std::vector<uint8_t> bytes = imageHolding(dir.path(), c.files);
        std::string error;
        auto drive = image::openImage(std::make_unique<image::MemoryDevice>(bytes, false), 0, error);
        // Must be an ASSERT, because the next line dereferences the drive.
        ASSERT_TRUE(drive) << error;
        EXPECT_EQ(findDataFolders(*drive, 'A'), c.found);
    }
}

TEST(DataFolders, AHugeTreeIsLookedIntoOnlySoFar) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    std::vector<std::string> files;
    // Twenty folders, F10 to F29, without a data file, made before ZZ so that the search meets
    // them first.
    for (int i = 0; i < 20; ++i) files.push_back("F" + std::to_string(10 + i) + "/README.TXT");
    files.push_back("ZZ/VEXA.INI");
    files.push_back("ZZ/VEXA.PAL");
    std::vector<uint8_t> bytes = imageHolding(dir.path(), files);
    std::string error;
    auto drive = image::openImage(std::make_unique<image::MemoryDevice>(bytes, false), 0, error);
    ASSERT_TRUE(drive) << error;
    // The default limits let the search get past the twenty other folders, which shows that the
    // empty result below comes from the smaller limit.
    EXPECT_EQ(findDataFolders(*drive, 'A'), std::vector<Bytes>{"A:\\ZZ"});
    // The root and the first ten folders: ZZ, made last, is not among them.
    EXPECT_EQ(findDataFolders(*drive, 'A', 4, 11), std::vector<Bytes>{});
}

// The drive searched, each folder listing counted.
class CountedLists : public Drive {
public:
    explicit CountedLists(Drive& drive) : drive_(drive) {}
    DriveEntry look(const DrivePath& path) override { return drive_.look(path); }
    std::unique_ptr<DriveFile> openRead(const DrivePath& path) override { return drive_.openRead(path); }
    ReplaceOutcome replace(const DrivePath&, DriveFile&) override { return ReplaceOutcome::CreationError; }
    std::vector<DriveEntry> list(const DrivePath& path) override {
        ++lists;
        return drive_.list(path);
    }
    std::vector<std::uint64_t> folderStorage(const DrivePath& path) override { return drive_.folderStorage(path); }
    int lists = 0;

private:
    Drive& drive_;
};

// Each folder, and each cluster of what holds it, is searched once: a
// folder of 4,096 folders that all lead back into it is listed once.
TEST(DataFolders, AFolderThatLoopsBackIsSearchedOnce) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    for (bool intoItsChain : {false, true}) {
        SCOPED_TRACE(intoItsChain ? "into its chain" : "to itself");
        const std::string disk = hdi(kDisk, asDisk(loopingVolume(dir.path(), 4096, intoItsChain)));
        std::vector<uint8_t> bytes(disk.begin(), disk.end());
        std::string error;
        auto drive = image::openImage(std::make_unique<image::MemoryDevice>(bytes, false), 0, error);
        ASSERT_TRUE(drive) << error;
        CountedLists counted(*drive);
        EXPECT_EQ(findDataFolders(counted, 'A'), std::vector<Bytes>{"A:\\ZZ"});
        // The root, LOOP and ZZ.
        EXPECT_EQ(counted.lists, 3);
    }
}

}  // namespace
}  // namespace vexa::test
