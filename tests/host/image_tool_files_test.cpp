// The image tool's two ends: on the host, exactly the file the path names
// (never another whose name differs in case, never a name converted to
// Shift-JIS and back), replaced as COPY replaces; in the image, only names
// that DOS could open, and a folder given as a folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace vexa {
namespace {

using test::readFile;
using test::RunResult;
using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

// The image tool run as the binary: `vexa image WORDS...`.
constexpr auto& tool = test::runImageTool;

// A fresh floppy image with SETUP\AUTOEXEC.WIN in it, made by the tool.
fs::path floppy(const TempDir& dir) {
    const fs::path image = dir / "t.fdi";
    EXPECT_EQ(tool({"new", "fdi", image.string()}, dir.path()).status, 0);
    writeFile(dir / "AUTOEXEC.WIN", "win\r\n");
    EXPECT_EQ(tool({"mkdir", image.string(), "SETUP"}, dir.path()).status, 0);
    EXPECT_EQ(tool({"put", (dir / "AUTOEXEC.WIN").string(), image.string(), "SETUP\\"}, dir.path()).status, 0);
    return image;
}

TEST(ImageToolFiles, GetWritesExactlyTheHostPathGiven) {
    TempDir dir;
    const fs::path image = floppy(dir);
    struct Case {
        const char* what;
        const char* host;                 // the path given, below the scratch folder
        std::vector<std::string> others;  // files there before, which stay as they were
    };
    const Case cases[] = {
        {"a name beside one that differs in case", "out/out.txt", {"out/OUT.TXT", "out/Out.Txt"}},
        {"a name with no Shift-JIS form", "café.txt", {}},
        {"a long name", "out/a long host name.text", {"out/A LONG HOST NAME.TEXT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(dir / "out");
        for (const std::string& other : c.others) writeFile(dir / other, "other\n");
        const auto before = test::snapshot(dir / "out");
        const RunResult r = tool({"get", image.string(), "SETUP\\AUTOEXEC.WIN", (dir / c.host).string()}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(readFile(dir / c.host), "win\r\n");
        // Nothing else changed: the others as they were, no other name made.
        auto after = test::snapshot(dir / "out");
        after.erase(fs::path(c.host).lexically_relative("out").string());
        auto kept = before;
        kept.erase(fs::path(c.host).lexically_relative("out").string());
        EXPECT_EQ(after, kept);
        fs::remove_all(dir / "out");
        fs::remove(dir / "café.txt");
    }
}

TEST(ImageToolFiles, GetReplacesAFileAsCopyDoesAndFollowsALink) {
    TempDir dir;
    const fs::path image = floppy(dir);
    const std::string win = (dir / "SETUP.WIN").string();
    // The old file's mode stays.
    writeFile(dir / "private.txt", "old\n");
    ::chmod((dir / "private.txt").c_str(), 0600);
    ASSERT_EQ(tool({"get", image.string(), "SETUP\\AUTOEXEC.WIN", (dir / "private.txt").string()}, dir.path()).status,
              0);
    EXPECT_EQ(readFile(dir / "private.txt"), "win\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "private.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A link is replaced in the file it names, and stays a link.
    fs::create_directories(dir / "real");
    writeFile(dir / "real" / "target.txt", "old\n");
    fs::create_symlink("real/target.txt", dir / "link.txt");
    ASSERT_EQ(tool({"get", image.string(), "SETUP\\AUTOEXEC.WIN", (dir / "link.txt").string()}, dir.path()).status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(readFile(dir / "real" / "target.txt"), "win\r\n");
    EXPECT_EQ(test::snapshot(dir / "real").size(), 1u) << "a temporary file left beside it";

    // Refused, said in one line, nothing changed.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    writeFile(dir / "locked.txt", "old\n");
    ::chmod((dir / "locked.txt").c_str(), 0444);
    fs::create_symlink("nowhere/none.txt", dir / "dangling.txt");
    const std::pair<std::string, std::string> refusals[] = {
        {"fifo", "it is no regular file"},
        {"real", "it is a folder"},
        {"real/", "it names a folder, not a file"},
        {"locked.txt", "it is read-only (no write permission for anyone)"},
        {"none/x.txt", "its folder " + (dir / "none").string() + " does not exist"},
        {"dangling.txt", "it is a link to nothing that can be written (No such file or directory)"},
    };
    const auto before = test::snapshot(dir.path());
    for (const auto& [host, why] : refusals) {
        const std::string path = (dir / host).string();
        const RunResult r = tool({"get", image.string(), "SETUP\\AUTOEXEC.WIN", path}, dir.path());
        EXPECT_EQ(r.status, 1) << host;
        EXPECT_EQ(r.err, "vexa: image get: cannot write " + path + ": " + why + "\n");
    }
    EXPECT_EQ(test::snapshot(dir.path()), before);
}

TEST(ImageToolFiles, PutReadsExactlyTheHostPathGivenAndNamesTheFileAsItsFolderSays) {
    TempDir dir;
    const fs::path image = floppy(dir);
    const std::string given = image.string();
    writeFile(dir / "NOTE.TXT", "upper\r\n");
    writeFile(dir / "other.txt", "other\r\n");
    auto cat = [&](const std::string& path) { return tool({"cat", given, path}, dir.path()); };

    // Only the name given: note.txt is not NOTE.TXT.
    const RunResult missing = tool({"put", (dir / "note.txt").string(), given, "NOTE.TXT"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "vexa: image put: " + (dir / "note.txt").string() + ": there is no such file\n");
    EXPECT_EQ(cat("NOTE.TXT").status, 1);

    // A path ending in a backslash names a folder, which must be there.
    const std::string before = readFile(image);
    const RunResult noFolder = tool({"put", (dir / "NOTE.TXT").string(), given, "GAMECFG\\"}, dir.path());
    EXPECT_EQ(noFolder.status, 1);
    EXPECT_EQ(noFolder.err, "vexa: image put: A:\\GAMECFG: there is no such folder (image mkdir makes one)\n");
    EXPECT_TRUE(readFile(image) == before);
    ASSERT_EQ(tool({"mkdir", given, "GAMECFG"}, dir.path()).status, 0);
    for (const char* folder : {"GAMECFG\\", "gamecfg", "A:\\GAMECFG\\", "GAMECFG/"}) {
        SCOPED_TRACE(folder);
        const RunResult r = tool({"put", (dir / "NOTE.TXT").string(), given, folder}, dir.path());
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(cat("GAMECFG\\NOTE.TXT").out, "upper\r\n");
        EXPECT_EQ(tool({"ls", given, "GAMECFG"}, dir.path()).out.find("GAMECFG"), std::string::npos);
    }
    // A file where a folder is asked for.
    const RunResult notFolder = tool({"put", (dir / "NOTE.TXT").string(), given, "GAMECFG\\NOTE.TXT\\"}, dir.path());
    EXPECT_EQ(notFolder.status, 1);
    EXPECT_EQ(notFolder.err, "vexa: image put: A:\\GAMECFG\\NOTE.TXT: there is no such folder\n");
    // Into a folder the host file's own name, which must have a Shift-JIS form.
    writeFile(dir / "café.txt", "cafe\r\n");
    writeFile(dir / "ゲーム.txt", "game\r\n");
    const RunResult noForm = tool({"put", (dir / "café.txt").string(), given, "GAMECFG\\"}, dir.path());
    EXPECT_EQ(noForm.status, 1);
    EXPECT_EQ(noForm.err, "vexa: image put: café.txt has no Shift-JIS form: give the DOS name in PATH (as "
                          "'FOLDER\\NAME.TXT')\n");
    ASSERT_EQ(tool({"put", (dir / "café.txt").string(), given, "GAMECFG\\CAFE.TXT"}, dir.path()).status, 0);
    ASSERT_EQ(tool({"put", (dir / "ゲーム.txt").string(), given, "GAMECFG\\"}, dir.path()).status, 0);
    EXPECT_EQ(cat("GAMECFG\\CAFE.TXT").out, "cafe\r\n");
    EXPECT_EQ(cat("GAMECFG\\ゲーム.TXT").out, "game\r\n");
}

// COPY refuses these names and DOS could never open them: neither command
// makes one, in an image or in a folder, and the image stays as it was.
TEST(ImageToolFiles, NamesDosCouldNeverOpenAreRefused) {
    TempDir dir;
    const fs::path image = floppy(dir), folder = dir / "drive";
    fs::create_directories(folder);
    writeFile(dir / "NOTE.TXT", "note\r\n");
    writeFile(dir / "CON", "con\r\n");
    const std::string kDevice = "DOS keeps that name for a device";
    const std::string kBlank = "a DOS name holds no blank";
    const struct {
        std::vector<std::string> words;  // {} stands for the drive
        std::string shown, why;
    } cases[] = {
        {{"put", "NOTE.TXT", "{}", "CON"}, "A:\\CON", kDevice},
        {{"put", "NOTE.TXT", "{}", "nul"}, "A:\\nul", kDevice},
        {{"put", "NOTE.TXT", "{}", "AUX.TXT"}, "A:\\AUX.TXT", kDevice},
        {{"put", "NOTE.TXT", "{}", "SETUP\\PRN.BAT"}, "A:\\SETUP\\PRN.BAT", kDevice},
        {{"put", "NOTE.TXT", "{}", "COM1"}, "A:\\COM1", kDevice},
        {{"put", "NOTE.TXT", "{}", "LPT9.DOC"}, "A:\\LPT9.DOC", kDevice},
        {{"put", "NOTE.TXT", "{}", "CLOCK$"}, "A:\\CLOCK$", kDevice},
        {{"put", "CON", "{}", "\\"}, "A:\\CON", kDevice},
        {{"put", "NOTE.TXT", "{}", "A B.TXT"}, "A:\\A B.TXT", kBlank},
        {{"put", "NOTE.TXT", "{}", "LONGFILENAME.TXT"},
         "A:\\LONGFILENAME.TXT",
         "it is no 8.3 DOS name (up to 8 characters, a dot and up to 3)"},
        {{"mkdir", "{}", "CON"}, "A:\\CON", kDevice},
        {{"mkdir", "{}", "COM3.DIR"}, "A:\\COM3.DIR", kDevice},
        {{"mkdir", "{}", "MY DIR"}, "A:\\MY DIR", kBlank},
    };
    for (const fs::path& drive : {image, folder}) {
        const auto before = test::snapshot(dir.path());
        for (const auto& c : cases) {
            std::vector<std::string> words = c.words;
            for (std::string& w : words) w = w == "{}" ? drive.string() : w;
            SCOPED_TRACE(drive.filename().string() + ": " + words[0] + " " + words.back());
            const RunResult r = tool(words, dir.path());
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err,
                      "vexa: image " + words[0] + ": cannot name a file or folder " + c.shown + ": " + c.why + "\n");
        }
        EXPECT_EQ(test::snapshot(dir.path()), before);
    }
}

}  // namespace
}  // namespace vexa
