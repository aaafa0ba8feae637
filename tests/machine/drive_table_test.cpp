/*
 * Checks how a DriveTable turns DOS paths into host paths when its drives are host folders. The
 * fixture builds a tree with Japanese names and with links that stay inside or lead out, and
 * mounts it as drive A. resolve() sends a DOS path through the table's locate and then the folder
 * drive's hostPath. A path that is malformed, names no drive or leaves the folder through a link
 * must give nullopt, while a name that does not exist yet still gets a path.
 */
#include "machine/dos/drive_table.h"
#include "machine/posix/folder_drive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include "test_support.h"

namespace fs = std::filesystem;
using vexa::Bytes;
using vexa::DriveTable;

namespace {

using vexa::test::TempDir;

void touch(const fs::path& file) { std::ofstream(file) << "x"; }

// The host file a DOS path leads to, as its folder drive says.
std::optional<fs::path> resolve(const DriveTable& drives, const Bytes& dosPath) {
    // Gives nullopt in three cases: the table cannot place the path, the drive is not a folder
    // drive, or the drive refuses the path. The tests do not tell these apart.
    auto at = drives.locate(dosPath);
    auto* host = at ? dynamic_cast<vexa::FolderDrive*>(at->drive) : nullptr;
    if (!host) return std::nullopt;
    auto path = host->hostPath(at->path);
    if (!path) return std::nullopt;
    return fs::path(*path);
}

// Shift-JIS spellings of the Japanese names below.
const Bytes kSofuto = "\x83\x5c\x83\x74\x83\x67";   // ソフト: 0x5C is its second byte
const Bytes kNihongo = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
const Bytes kDi = "\x83\x61";                       // ヂ: second byte 'a', not to be folded

class DriveTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path& r = root.path();
        fs::create_directory(r / "Setup");
        touch(r / "Setup" / "AutoExec.Win");
        touch(r / "README");
        // Differs from README in case alone, so the host file system must be case-sensitive. An
        // exact spelling has to win over a match that ignores case.
        touch(r / "readme");
        fs::create_directory(r / "ソフト");
        touch(r / "ソフト" / "日本語.TXT");
        // In Shift-JIS this name is 83 41 and ヂ is 83 61. Folding the second byte as if it were a
        // letter would turn ヂ into this file's name, so a lookup of ヂ must not end here.
        touch(r / "ア");
        fs::create_directory_symlink("Setup", r / "Inside");
        touch(outside.path() / "secret");
        fs::create_directory_symlink(outside.path(), r / "Out");
        fs::create_symlink(outside.path() / "new", r / "Dangling");
        drives.mount('a', vexa::test::folderDrive(r));
    }

    // The root is returned as it is when relative is empty, because appending an empty path would
    // add a trailing slash and the comparison would fail.
    std::optional<fs::path> under(const std::string& relative) const {
        return relative.empty() ? root.path() : root.path() / relative;
    }

    TempDir root;
    TempDir outside;
    DriveTable drives;
};

TEST_F(DriveTableTest, ResolvesDosPathsToHostPaths) {
    struct Case {
        Bytes dos;
        // nullopt means that the path must be refused, whereas an empty string means the root
        // itself.
        std::optional<std::string> host;  // relative to the drive's root
    };
    // A `..` at the root stays there, so A:\..\..\etc\passwd names etc/passwd under the drive's
    // folder. In A:\OUT\..\README the `..` cancels OUT, so the link out of the drive does no harm
    // to the path. Missing parts keep the spelling typed.
    const Case cases[] = {
        {"A:\\SETUP\\AUTOEXEC.WIN", "Setup/AutoExec.Win"},
        {"a:/setup/autoexec.win", "Setup/AutoExec.Win"},
        {"A:SETUP\\AUTOEXEC.WIN", "Setup/AutoExec.Win"},
        {"\\Setup/AutoExec.WIN", "Setup/AutoExec.Win"},
        {"A:\\\\SETUP\\/\\AUTOEXEC.WIN\\", "Setup/AutoExec.Win"},
        {"A:\\SETUP  \\AUTOEXEC.WIN   ", "Setup/AutoExec.Win"},
        {"A:\\.\\SETUP\\..\\SETUP\\.\\AUTOEXEC.WIN", "Setup/AutoExec.Win"},
        {"A:\\..\\..\\SETUP\\AUTOEXEC.WIN", "Setup/AutoExec.Win"},
        {"A:\\..\\..\\etc\\passwd", "etc/passwd"},
        {"A:\\SETUP\\..\\..\\..", ""},
        {"A:", ""},
        {"A:\\SETUP\\New.Txt", "Setup/New.Txt"},
        {"A:\\NoDir\\New.Txt", "NoDir/New.Txt"},
        {"A:\\README", "README"},
        {"A:\\readme", "readme"},
        {"A:\\" + kSofuto + "\\" + kNihongo + ".txt", "ソフト/日本語.TXT"},
        {"A:\\" + kDi, "ヂ"},
        {"A:\\INSIDE\\AUTOEXEC.WIN", "Setup/AutoExec.Win"},
        {"A:\\OUT\\..\\README", "README"},
        {"A:\\OUT", std::nullopt},
        {"A:\\OUT\\SECRET", std::nullopt},
        {"A:\\OUT\\NEW", std::nullopt},
        {"A:\\DANGLING", std::nullopt},
        {"B:\\README", std::nullopt},
        {"1:\\README", std::nullopt},
        {"A:\\READ:ME", std::nullopt},
        {Bytes("A:\\READ") + '\0' + "ME", std::nullopt},
    };
    for (const Case& c : cases) {
        std::optional<fs::path> expected;
        if (c.host) expected = under(*c.host);
        EXPECT_EQ(resolve(drives, c.dos), expected) << c.dos;
    }
}

TEST_F(DriveTableTest, DrivesAndCurrentDrive) {
    EXPECT_TRUE(drives.hasDrive('A'));
    EXPECT_TRUE(drives.hasDrive('a'));
    EXPECT_FALSE(drives.hasDrive('B'));

    TempDir other;
    touch(other.path() / "File");
    // Mounted through a link: the drive is where the link leads.
    fs::create_directory_symlink(other.path(), outside.path() / "link");
    drives.mount('b', vexa::test::folderDrive(outside.path() / "link"));
    drives.setCurrentDrive('b');
    EXPECT_EQ(drives.currentDrive(), 'B');
    // Without a drive letter the path goes to the current drive, B; the next check shows that an
    // explicit letter still overrides it.
    EXPECT_EQ(resolve(drives, "\\FILE"), other.path() / "File");
    EXPECT_EQ(resolve(drives, "A:\\README"), root.path() / "README");

    // Mounting the result for a folder that does not exist must leave C without any path to
    // resolve.
    drives.mount('C', vexa::test::folderDrive(outside.path() / "missing"));
    EXPECT_EQ(resolve(drives, "C:\\FILE"), std::nullopt);
}

}  // namespace
