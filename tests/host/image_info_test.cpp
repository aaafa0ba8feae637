// image info as a script reads it: the files each data folder's settings
// name and lack, where each volume lies in the file when it lies there in
// one run, a bare volume told as such, and a crafted looping folder that
// costs little.
#include <gtest/gtest.h>

#include <regex>

#include "images/anex86_writer.h"
#include "images/formats.h"
#include "images/looping.h"
#include "images/mtools.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::RunResult;
using test::TempDir;
using test::kAddressSanitizer;
using namespace test::img;
using test::readFile;
using test::writeFile;
namespace fs = std::filesystem;

const fs::path kDemoDisk = fs::path(VEXA_SOURCE_DIR) / "examples" / "disk";


RunResult info(const fs::path& image, bool json = true, std::size_t addressSpace = 0) {
    std::vector<std::string> args{"image", "info", image.string()};
    if (json) args.push_back("--json");
    return test::runBinary(args, image.parent_path(), addressSpace);
}

TEST(ImageInfo, EachDataFolderIsFollowedByWhatItsSettingsNameAndLack) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::string> gone;  // the demo's files deleted
        const char* settings;           // ZORVIK's vexa.ini, when not the demo's
        const char* missing;            // the JSON list
        const char* text;               // what follows the folder on its line
    };
    const Case cases[] = {
        {"all there", {}, nullptr, "[]", ""},
        {"the startup file and a prepared one gone",
         {"AUTOEXEC.BAT", "SETUP/AUTOEXEC.DOS"},
         nullptr,
         "[\"A:\\\\AUTOEXEC.BAT\", \"A:\\\\SETUP\\\\AUTOEXEC.DOS\"]",
         " (missing: A:\\AUTOEXEC.BAT, A:\\SETUP\\AUTOEXEC.DOS)"},
        // As the program takes them: any case, relative to the root, on another drive.
        {"names as the program reads them",
         {},
         "VEXA = autoexec.bat\r\nWIN = b:\\SETUP\\AUTOEXEC.WIN\r\ndos = A:\\SETUP\\..\\NONE.DOS\r\n",
         "[\"b:\\\\SETUP\\\\AUTOEXEC.WIN\", \"A:\\\\NONE.DOS\"]",
         " (missing: b:\\SETUP\\AUTOEXEC.WIN, A:\\NONE.DOS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path image = dir / "demo.fdi";
        writeFile(image, fdi(holding(dir.path(), floppyVolume(dir.path()), kDemoDisk)));
        for (const std::string& file : c.gone) EXPECT_EQ(mtools("mdel", image, 4096, "::" + file).status, 0);
        if (c.settings) {
            writeFile(dir / "vexa.ini", c.settings);
            mtools("mcopy -o", image, 4096, "'" + (dir / "vexa.ini").string() + "' ::ZORVIK/VEXA.INI");
        }
        const RunResult json = info(image);
        EXPECT_EQ(json.status, 0) << json.err;
        EXPECT_NE(json.out.find("\"data_folders\": [\"A:\\\\ZORVIK\"], \"missing\": {\"A:\\\\ZORVIK\": " +
                                std::string(c.missing) + "}}]}\n"),
                  std::string::npos)
            << json.out;
        const RunResult text = info(image, false);
        EXPECT_NE(text.out.find("  data folders: A:\\ZORVIK" + std::string(c.text) + "\n"), std::string::npos)
            << text.out;
    }
}

// Where the volume's bytes lie in one run of the file, the offset and size
// given are that run: the bytes there are the volume's. Where they do not
// (a D88's or an FDD's sectors with their headers between), both are null.
TEST(ImageInfo, AVolumeInOneRunOfTheFileIsGivenWhereItLies) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string floppy = floppyVolume(dir.path()), hard = hardDiskVolume(dir.path()),
                      fat32 = fat32Volume(dir.path());
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const std::string& volume = f.fat32 ? fat32 : f.hard ? hard : floppy;
        const fs::path image = dir / "image";
        writeFile(image, f.wrap(volume));
        const RunResult r = info(image);
        ASSERT_EQ(r.status, 0) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.out, m,
                                      std::regex("\"offset\": (null|[0-9]+), \"size\": (null|[0-9]+), "
                                                 "\"data_folders\"")))
            << r.out;
        // An NFD's sectors lie in one run where they are stored in order,
        // which the tests' writer does not do.
        const std::string name = f.name;
        if (name.rfind("NFD", 0) != 0) {
            EXPECT_EQ(m[1] == "null", name == "D88" || name == "FDD") << r.out;
        }
        EXPECT_EQ(m[2] == "null", m[1] == "null") << r.out;
        if (m[1] == "null") continue;
        // An HDD may end short of its disk: what lies past its end reads as zeros.
        const std::uint64_t offset = std::stoull(m[1]), size = std::stoull(m[2]);
        std::string there = readFile(image).substr(offset, size);
        there.resize(size, '\0');
        EXPECT_EQ(size, volume.size());
        EXPECT_TRUE(there == volume);
        // mtools finds the volume there too.
        EXPECT_EQ(mtools("mdir -b", image, offset, "::").status, 0);
    }
}

TEST(ImageInfo, ABareVolumeIsCalledSoWhateverItsSize) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "bare.img";
    writeFile(image, fat32Volume(dir.path()));
    const RunResult r = info(image, false);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "format: raw volume, a bare volume\n");
    EXPECT_EQ(r.out.find("floppy"), std::string::npos) << r.out;
    writeFile(image, floppyVolume(dir.path()));
    EXPECT_EQ(info(image, false).out.substr(0, 29), "format: raw floppy, a floppy\n");
}

// A folder of 4,096 folders that are each that folder again: searched once,
// in little memory (once it took 2.7 GiB).
TEST(ImageInfo, AFolderThatLoopsBackCostsLittle) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "loop.hdi";
    writeFile(image, hdi(kDisk, asDisk(loopingVolume(dir.path(), 4096, false))));
    const RunResult r = info(image, false, kAddressSanitizer ? 0 : 256u << 20);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  data folders: A:\\ZZ\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vexa
