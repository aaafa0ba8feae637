// A host without folder drives for now (Windows) refuses every run that
// would use one with its one line and status 2, before anything runs; a run
// on an image, or one that only shows the banner, goes on.
#include <gtest/gtest.h>

#include <sstream>

#include "host/drive_opening.h"
#include "host/file_port.h"
#include "host/options.h"
#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/mtools.h"
#include "machine/dos/drive_origin.h"
#include "machine/dos/drive_table.h"
#include "machine/dos/image/image_drive.h"
#include "machine/host_drives.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// The reason alone: the cases expect it with "vexa: " before it and a newline after it, which
// mountDrives has to add.
constexpr const char* kRefused = "folder drives are not supported here yet; use a disk image";

// The standard library's host files, image drives, and no folder drives.
class ImagesOnlyPort : public FilePort {
public:
    // Worded unlike kRefused on purpose of the comparison: a refusal that printed this text
    // instead would not match the expected line.
    std::string noFolderDrives() const override { return "no folder drives"; }
    std::string folderDrivesRefused() const override { return kRefused; }
    // Gives no drive and an error that no case expects, so a run that came this far and reported
    // it would fail on the text.
    std::unique_ptr<Drive> openFolder(const std::string&, std::string& error) override {
        error = "opened";
        return nullptr;
    }
    // Goes to the real image code, so the image case passes only if the file made below opens as a
    // disk.
    std::unique_ptr<image::ImageDrive> openImage(const std::string& path, int partition, std::string& error) override {
        return image::openImageDrive(path, partition, error);
    }
    std::shared_ptr<Drive> openBackup(const std::string&, std::string&, std::string&) override { return nullptr; }
    std::unique_ptr<FrontEnd> openWindow(const Options&, std::string&) override { return nullptr; }
    void ended(std::ostream&) override {}
};

TEST(FolderDrivesRefused, EveryRunThatWouldUseOneEndsWithTheOneLineAndStatus2) {
    TempDir work;
    // The folder really exists, so a refusal cannot come from a missing path.
    fs::create_directories(work / "folder");
    test::writeFile(work / "game.fdi", test::img::fdi(test::img::floppyVolume(work.path())));
    const std::string folder = (work / "folder").string(), image = (work / "game.fdi").string();
    struct Case {
        const char* what;
        std::vector<std::pair<char, std::string>> drives;
        bool tail;
        int status;
        std::string err;
    };
    // In the second case the image on A: would mount by itself; the folder on B: is enough to
    // refuse the whole run.
    const Case cases[] = {
        {"a folder drive", {{'A', folder}}, true, 2, std::string("vexa: ") + kRefused + "\n"},
        {"a folder drive beside an image",
         {{'A', image}, {'B', folder}},
         true,
         2,
         std::string("vexa: ") + kRefused + "\n"},
        {"no --drive, which would be the current folder", {}, true, 2, std::string("vexa: ") + kRefused + "\n"},
        {"no --drive and no tail: the banner alone", {}, false, 0, ""},
        {"an image", {{'A', image}}, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options options;
        options.drives = c.drives;
        // The tail is told twice, here and as mountDrives' second argument, and c.tail keeps the
        // two in step. Without a tail an empty drive list is no error: status 0 and nothing
        // printed.
        if (c.tail) options.tail = {"A:\\ZORVIK"};
        ImagesOnlyPort port;
        DriveTable drives;
        DriveOrigins origins;
        std::ostringstream err;
        EXPECT_EQ(mountDrives(options, c.tail, port, drives, origins, err), c.status);
        // The whole text is compared, so a refusal is exactly one line and an accepted run prints
        // nothing.
        EXPECT_EQ(err.str(), c.err);
    }
}

}  // namespace
}  // namespace vexa
