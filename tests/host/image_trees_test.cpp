// `vexa image ls -R`, `get -r` and `put -r`, run as the real binary on
// images it makes: a tree copied in and out reads the same to mtools, to
// fsck.fat and on the host, names and dates kept; a tree that cannot go in
// whole is refused before the first write; the host side writes only the
// exact names and never through a link.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <sstream>

#include "images/anex86_writer.h"
#include "images/formats.h"
#include "images/looping.h"
#include "images/mtools.h"
#include "test_support.h"

namespace vexa {
namespace {

using test::readFile;
using test::RunResult;
using test::TempDir;
using test::writeFile;
using namespace test::img;

// Where the volume of an image lies in its file, as info tells it.
std::uint64_t volumeAt(const fs::path& image, const fs::path& dir) {
    const RunResult r = test::runImageTool({"info", "--json", image.string()}, dir);
    std::smatch m;
    const bool found = std::regex_search(r.out, m, std::regex("\"volumes\": \\[\\{[^}]*\"offset\": ([0-9]+)"));
    EXPECT_TRUE(found) << r.out << r.err;
    return found ? std::stoull(m[1]) : 0;
}

// Every file below `dir`: its path there, bytes and modification time.
std::map<std::string, std::pair<std::string, std::int64_t>> tree(const fs::path& dir) {
    std::map<std::string, std::pair<std::string, std::int64_t>> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[e.path().lexically_relative(dir).string()] = {
                readFile(e.path()),
                std::chrono::duration_cast<std::chrono::seconds>(e.last_write_time().time_since_epoch()).count()};
    return files;
}

TEST(ImageTrees, TenThousandFilesGoInAndOutAsMtoolsAndFsckReadThem) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path host = dir / "host", image = dir / "t.hdi";
    for (int d = 0; d < 100; ++d)
        for (int f = 0; f < 100; ++f) {
            const fs::path file = host / ("D" + std::to_string(d)) / ("F" + std::to_string(f) + ".TXT");
            writeFile(file, std::string(static_cast<std::size_t>(f * 7 % 3000), static_cast<char>('a' + d % 26)));
        }
    // A deeper folder, and names that only Shift-JIS holds.
    writeFile(host / "D1" / "DEEP" / "ER" / "X.BIN", "deep");
    writeFile(host / "日本語" / "ファイル.TXT", "kanji\r\n");
    const auto want = tree(host);
    {
        int k = 0;
        for (const auto& [path, content] : want) {
            const fs::path f = host / path;
            const auto t = fs::file_time_type::clock::now() - std::chrono::seconds(2 * 86400 * (k % 400) + 2 * k);
            // Rounded to two seconds, as a directory entry keeps a time.
            const auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count() / 2 * 2;
            fs::last_write_time(f, fs::file_time_type(std::chrono::seconds(s)));
            ++k;
        }
    }
    const auto dated = tree(host);
    ASSERT_EQ(test::runImageTool({"new", "hdi", image.string(), "100"}, dir.path()).status, 0);
    RunResult r = test::runImageTool({"put", "-r", host.string(), image.string(), "BACKUP\\TREE"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::uint64_t at = volumeAt(image, dir.path());
    EXPECT_EQ(fsckTroubles(readFile(image).substr(at), dir.path()), "");
    // mtools copies the ASCII part out with its dates as the host has them.
    fs::create_directory(dir / "mcopied");
    mtools("mcopy -s -m -n", image, at, "'::BACKUP/TREE/D*' '" + (dir / "mcopied").string() + "'");
    auto ascii = dated;
    ascii.erase("日本語/ファイル.TXT");
    EXPECT_EQ(tree(dir / "mcopied"), ascii);
    // And back out by the tool, whole: names and dates as they went in.
    r = test::runImageTool({"get", "-r", image.string(), "BACKUP\\TREE", (dir / "out").string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(tree(dir / "out"), dated);
    // ls -R names each folder before its entries.
    r = test::runImageTool({"ls", "-R", image.string(), "BACKUP\\TREE\\D1"}, dir.path());
    EXPECT_NE(r.out.find("A:\\BACKUP\\TREE\\D1\\DEEP\\ER:\n"), std::string::npos) << r.out.substr(0, 300);
    EXPECT_NE(r.out.find(" X.BIN\n"), std::string::npos);
}

// A tree that cannot go in whole is refused, naming the host file, before
// anything is written: the image stays byte for byte.
TEST(ImageTrees, ATreeThatCannotGoInWholeIsRefusedBeforeTheFirstWrite) {
    TempDir dir;
    const fs::path image = dir / "t.fdi";
    ASSERT_EQ(test::runImageTool({"new", "fdi", image.string()}, dir.path()).status, 0);
    writeFile(dir / "x", "x");
    for (const char* folder : {"NEW", "NEW\\TREE"})
        ASSERT_EQ(test::runImageTool({"mkdir", image.string(), folder}, dir.path()).status, 0);
    ASSERT_EQ(
        test::runImageTool({"put", (dir / "x").string(), image.string(), "NEW\\TREE\\HERE.TXT"}, dir.path()).status, 0);
    struct Case {
        const char* what;
        const char* bad;  // the host file that stops it, below the tree
        const char* said;
        const char* named = nullptr;  // what the line names, when not `bad`
    };
    const Case cases[] = {
        {"a name with no Shift-JIS form", "SUB/caf\xC3\xA9.txt", "has no Shift-JIS form"},
        {"a name with no 8.3 form", "SUB/a long name.text", "no DOS name"},
        {"a device's name", "SUB/AUX.TXT", "no DOS name"},
        {"two names that DOS takes for one", "SUB/readme.txt", "as "},
        {"a folder where the image has a file", "HERE.TXT/IN.TXT", "is a file", "HERE.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path tree = dir / "tree";
        fs::remove_all(tree);
        // Files that would go in first, had the tree been written as read.
        writeFile(tree / "A.TXT", "a");
        writeFile(tree / "SUB" / "README.TXT", "r");
        writeFile(tree / c.bad, "bad");
        const std::string before = readFile(image);
        const RunResult r = test::runImageTool({"put", "-r", tree.string(), image.string(), "NEW\\TREE"}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find((tree / (c.named ? c.named : c.bad)).string() + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_TRUE(readFile(image) == before) << "the image changed";
    }
}

// get -r writes exactly the names of the image's files into the host
// folder (made when missing), never through a link planted in it, and never
// over a file whose name differs only in case.
TEST(ImageTrees, GetWritesTheExactNamesAndNeverThroughALink) {
    TempDir dir;
    const fs::path image = dir / "t.fdi", tree = dir / "tree", out = dir / "out";
    ASSERT_EQ(test::runImageTool({"new", "fdi", image.string()}, dir.path()).status, 0);
    writeFile(tree / "README.TXT", "new");
    writeFile(tree / "SUB" / "IN.TXT", "in");
    ASSERT_EQ(test::runImageTool({"put", "-r", tree.string(), image.string(), "T"}, dir.path()).status, 0);
    writeFile(out / "readme.txt", "other case");
    RunResult r = test::runImageTool({"get", "-r", image.string(), "T", out.string()}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(out / "readme.txt"), "other case");
    EXPECT_EQ(readFile(out / "README.TXT"), "new");
    EXPECT_EQ(readFile(out / "SUB" / "IN.TXT"), "in");
    struct Case {
        const char* what;
        const char* link;  // planted below the host folder, pointing out of it
    };
    for (const Case& c : {Case{"a link where a file goes", "README.TXT"}, Case{"a link where a folder goes", "SUB"}}) {
        SCOPED_TRACE(c.what);
        const fs::path planted = dir / "planted";
        fs::remove_all(planted);
        fs::remove_all(out);
        fs::create_directories(out);
        fs::create_directories(planted);
        writeFile(planted / "IN.TXT", "theirs");
        fs::create_symlink(c.link == std::string("SUB") ? planted : planted / "IN.TXT", out / c.link);
        r = test::runImageTool({"get", "-r", image.string(), "T", out.string()}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("link"), std::string::npos) << r.err;
        EXPECT_TRUE(fs::is_symlink(out / c.link));
        EXPECT_EQ(readFile(planted / "IN.TXT"), "theirs");
        EXPECT_EQ(std::distance(fs::directory_iterator(planted), fs::directory_iterator()), 1);
    }
}

// info over several images: a JSON line each, the file's name first, one
// that cannot be read a line of its own between the others; status 1.
TEST(ImageTrees, InfoOverSeveralImagesGivesALineEach) {
    TempDir dir;
    const fs::path a = dir / "a.fdi", b = dir / "b.hdi", bad = dir / "bad.img";
    ASSERT_EQ(test::runImageTool({"new", "fdi", a.string()}, dir.path()).status, 0);
    ASSERT_EQ(test::runImageTool({"new", "hdi", b.string()}, dir.path()).status, 0);
    writeFile(bad, "no image");
    const RunResult r = test::runImageTool(
        {"info", "--json", a.string(), bad.string(), b.string(), (dir / "none").string()}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("2 of 4"), std::string::npos) << r.err;
    std::istringstream lines(r.out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 4u) << r.out;
    EXPECT_TRUE(got[0].starts_with("{\"file\": \"" + a.string() + "\", \"format\": \"FDI/HDI\"")) << got[0];
    EXPECT_TRUE(got[1].starts_with("{\"file\": \"" + bad.string() + "\", \"error\": \"")) << got[1];
    EXPECT_TRUE(got[2].starts_with("{\"file\": \"" + b.string() + "\", \"format\": \"FDI/HDI\"")) << got[2];
    EXPECT_NE(got[2].find("\"system\": 33"), std::string::npos) << got[2];
    EXPECT_TRUE(got[3].starts_with("{\"file\": \"" + (dir / "none").string() + "\", \"error\": ")) << got[3];
    // The text form: each report after a line that names its file.
    const RunResult text = test::runImageTool({"info", a.string(), bad.string()}, dir.path());
    EXPECT_EQ(text.status, 1);
    EXPECT_TRUE(text.out.starts_with("file: " + a.string() + "\nformat: FDI/HDI, a floppy\n")) << text.out;
    EXPECT_NE(text.out.find("\n\nfile: " + bad.string() + "\nerror: "), std::string::npos) << text.out;
}

// Each command that --help lists tells its own form and what it does.
TEST(ImageTrees, EveryCommandHasItsOwnHelp) {
    TempDir dir;
    const RunResult all = test::runImageTool({"--help"}, dir.path());
    ASSERT_EQ(all.status, 0);
    std::istringstream lines(all.out);
    int commands = 0;
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, std::regex("(?:usage:|      ) vexa image ((\\w+).*)"))) continue;
        ++commands;
        const RunResult one = test::runImageTool({m[2], "--help"}, dir.path());
        EXPECT_EQ(one.status, 0) << m[2];
        EXPECT_TRUE(one.out.starts_with("usage: vexa image " + m[1].str() + "\n  ")) << one.out;
    }
    EXPECT_GT(commands, 0);
}

// A folder whose folders lead back into it (a crafted or damaged volume):
// ls -R lists it once and names the loop; get -r refuses before it writes.
TEST(ImageTrees, AFolderThatLoopsBackIsListedOnceAndNotCopied) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "loop.hdi";
    writeFile(image, hdi(kDisk, asDisk(loopingVolume(dir.path(), 64, false))));
    RunResult r = test::runImageTool({"ls", "-R", image.string()}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // LOOP's own entries once, each of its folders named with the loop.
    std::size_t loops = 0;
    for (std::size_t at = 0; (at = r.out.find("(a folder listed already", at)) != std::string::npos; ++at) ++loops;
    EXPECT_EQ(loops, 64u);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 + 4 + 66 + 64 * 3 - 1) << r.out.substr(0, 600);
    EXPECT_NE(r.out.find("A:\\LOOP\\D1000000:\n(a folder listed already: the tree loops back here)\n"),
              std::string::npos);
    r = test::runImageTool({"get", "-r", image.string(), "LOOP", (dir / "out").string()}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("loops back"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(dir / "out"));
}

// A get -r ended by a signal part-way: every temporary file of the files
// under way at once removed, each file there whole or not at all; SIGKILL,
// which nothing can catch, may leave temporaries but never a torn file.
TEST(ImageTrees, AGetEndedPartWayLeavesEachFileWholeOrAbsent) {
    TempDir dir;
    const fs::path tree = dir / "tree", image = dir / "t.hdi";
    for (int d = 0; d < 20; ++d)
        for (int f = 0; f < 200; ++f)
            writeFile(tree / ("D" + std::to_string(d)) / ("F" + std::to_string(f) + ".TXT"),
                      std::string(static_cast<std::size_t>(1000 + f), static_cast<char>('a' + d)));
    ASSERT_EQ(test::runImageTool({"new", "hdi", image.string(), "60"}, dir.path()).status, 0);
    ASSERT_EQ(test::runImageTool({"put", "-r", tree.string(), image.string(), "T"}, dir.path()).status, 0);
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        // Later and later, until a run is caught part-way.
        bool caught = false;
        for (int delayMs = 5; delayMs < 2000 && !caught; delayMs *= 2) {
            const fs::path out = dir / "out";
            fs::remove_all(out);
            const pid_t pid =
                test::spawnProcess({VEXA_BINARY, "image", "get", "-r", image.string(), "T", out.string()}, 60);
            ::usleep(static_cast<useconds_t>(delayMs) * 1000);
            ::kill(pid, signal);
            if (test::waitForProcess(pid) != 128 + signal || !fs::exists(out)) continue;
            std::size_t files = 0;
            for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
            caught = files > 0 && files < 4000;
            for (const auto& e : fs::recursive_directory_iterator(out)) {
                const std::string name = e.path().filename().string();
                if (name.starts_with(".vexa-copy-")) {
                    EXPECT_EQ(signal, SIGKILL) << "left behind: " << e.path();
                    continue;
                }
                if (!e.is_regular_file()) continue;
                EXPECT_EQ(readFile(e.path()), readFile(tree / e.path().lexically_relative(out))) << e.path();
            }
        }
        EXPECT_TRUE(caught) << "no run was caught part-way";
    }
}

}  // namespace
}  // namespace vexa
