// `vexa image check`, run as the real binary on the damaged volumes the
// image tests build, judged by fsck.fat -n on the same volume: what one
// finds the other finds, naming the same files, and neither writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <regex>

#include "images/anex86_writer.h"
#include "images/damage.h"
#include "images/hard_disk_writer.h"
#include "images/looping.h"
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

// A path of the check's as fsck.fat names it: "/SUB/A.TXT".
std::string fsckPath(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

TEST(ImageCheck, FindsWhatFsckFindsOnEveryDamagedVolumeNamingTheSameFiles) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string sound = gameVolume(dir.path());
    const fs::path image = dir / "game.hdi";
    const std::string given = image.string();
    // Sound: both say so.
    writeFile(image, hdi(kDisk, asDisk(sound)));
    const RunResult clean = runImageTool({"check", given}, dir.path());
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_TRUE(std::regex_match(clean.out, std::regex(std::regex_replace(given, std::regex("[.]"), "[.]") +
                                                       ": sound \\(FAT16, [0-9]+ clusters of 1024 bytes, [0-9]+ "
                                                       "bytes free\\)\n")))
        << clean.out;
    EXPECT_EQ(clean.err, "");
    EXPECT_EQ(fsck(sound, dir.path()).status, 0);

    for (const Damage& c : damages()) {
        SCOPED_TRACE(c.what);
        std::string volume = sound;
        Poke poke(volume);
        c.damage(poke);
        const std::string before = hdi(kDisk, asDisk(volume));
        writeFile(image, before);
        const RunResult r = runImageTool({"check", given}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "vexa: image check: " + given +
                             ": damaged (1 fault): nothing is written into it until a disk check (CHKDSK /F in the "
                             "emulator, or fsck.fat on the volume) has repaired it\n");
        const RunResult json = runImageTool({"check", "--json", given}, dir.path());
        EXPECT_EQ(json.status, 1);
        EXPECT_NE(json.out.find("\"sound\": false, \"faults\": [{\"kind\": "), std::string::npos) << json.out;
        const std::string named = json.out.substr(json.out.find("\"files\": ["));
        for (const std::string& f : c.files)
            EXPECT_NE(named.find("\"A:" + std::regex_replace(f, std::regex("\\\\"), "\\\\") + "\""), std::string::npos)
                << f << ": " << json.out;
        // fsck.fat finds it too, at each file the check names.
        const Shell judged = fsck(volume, dir.path());
        EXPECT_EQ(judged.status, 1) << judged.out;
        for (const std::string& f : c.files)
            EXPECT_TRUE(std::regex_search(judged.out, std::regex("(^|\n)" + fsckPath(f) + "( |\n)")))
                << f << ": " << judged.out;
        EXPECT_TRUE(readFile(image) == before);
    }
}

// The FATs apart, lost clusters and a chain longer than its file: the first
// is damage, which a write refuses; the others only tell of a write that
// stopped, and fsck.fat counts and names them alike.
TEST(ImageCheck, TellsLostClustersAndLongChainsApartFromDamage) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::string sound = gameVolume(dir.path());
    const fs::path image = dir / "game.hdi";
    struct Case {
        const char* what;
        std::function<void(Poke&)> poke;
        int status;
        std::string says;      // the check's line
        std::string fsckSays;  // and fsck.fat's
    };
    const std::vector<Case> cases = {
        {"the FATs differ", [](Poke& p) { p.v[p.boot.fatStart + p.boot.fatBytes + 2 * 40] = 0x12; }, 1,
         "FAT 2 differs from FAT 1, first at the entry of cluster 40\n", "FATs differ"},
        {"lost clusters",
         [](Poke& p) {
             p.link(3000, 3001);
             p.link(3001, 3002);
             p.link(3002, 0xFFFF);
         },
         0,
         "lost: 3 clusters (3072 bytes) are taken in the FAT but in no chain, as a write that stopped leaves them (no "
         "damage; a disk check gives them back)\n",
         "Reclaimed 3 unused clusters (3072 bytes)"},
        {"a chain longer than its file",
         [](Poke& p) {
             put32(p.v, p.find({"SUB", "A.TXT"}).entryAt + 28, 500);
         },
         0,
         "long: the chain of \\SUB\\A.TXT holds more clusters than its size needs (no damage; a disk check gives the "
         "rest back)\n",
         "/SUB/A.TXT\n  File size is 500 bytes, cluster chain length is > 1024 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string volume = sound;
        Poke poke(volume);
        c.poke(poke);
        writeFile(image, hdi(kDisk, asDisk(volume)));
        const RunResult r = runImageTool({"check", image.string()}, dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out.substr(0, c.says.size()), c.says) << r.out;
        const Shell judged = fsck(volume, dir.path());
        EXPECT_EQ(judged.status, 1);
        EXPECT_NE(judged.out.find(c.fsckSays), std::string::npos) << judged.out;
        // What the check calls damage a write refuses, and only that.
        test::writeFile(dir / "x.txt", "x\r\n");
        const RunResult put = runImageTool({"put", (dir / "x.txt").string(), image.string(), "X.TXT"}, dir.path());
        EXPECT_EQ(put.status, c.status) << put.err;
    }
}

TEST(ImageCheck, ListsEveryFaultOfAVolumeOneALine) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    std::string volume = gameVolume(dir.path());
    Poke p(volume);
    p.link(p.first({"SUB", "B.TXT"}), 1);
    put32(volume, p.find({"AUTOEXEC.BAT"}).entryAt + 28, 9000);
    p.link(p.first({"SETUP"}), p.first({"SETUP"}));
    volume[p.boot.fatStart + p.boot.fatBytes + 2 * 3000] = 0x12;
    const fs::path image = dir / "game.hdi";
    writeFile(image, hdi(kDisk, asDisk(volume)));
    const RunResult r = runImageTool({"check", image.string()}, dir.path());
    EXPECT_EQ(r.status, 1);
    for (const std::string line :
         {"FAT 2 differs from FAT 1, first at the entry of cluster 3000\n",
          "the chain of \\SUB\\B.TXT leaves the data area (at cluster 1)\n",
          "the size of \\AUTOEXEC.BAT (9000 bytes) is longer than its chain (1 cluster, 1024 bytes)\n",
          "the chain of \\SETUP runs in a loop (cluster "})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4) << r.out;
    EXPECT_NE(r.err.find(": damaged (4 faults): "), std::string::npos) << r.err;
}

// Opened only to be read: an image without write permission, or locked by
// another process, is checked all the same and stays byte for byte.
TEST(ImageCheck, NeverWritesNorWaitsForALock) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "game.hdi";
    writeFile(image, hdi(kDisk, asDisk(gameVolume(dir.path()))));
    const std::string before = readFile(image);
    const int held = ::open(image.c_str(), O_RDWR);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fs::permissions(image, fs::perms::owner_read | fs::perms::group_read);
    const RunResult r = runImageTool({"check", image.string() + "@1"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("@1: sound (FAT16, "), std::string::npos) << r.out;
    ::close(held);
    EXPECT_TRUE(readFile(image) == before);
    // A folder has no FAT of its own.
    const RunResult folder = runImageTool({"check", dir.path().string()}, dir.path());
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(folder.err, "vexa: image check: " + dir.path().string() +
                              ": a folder has no FAT to check (the host's own tools check its disk)\n");
}

// A folder whose thousands of entries all lead back into it is one fault an
// entry, each told once: the check ends, as the write's does.
TEST(ImageCheck, AFolderThatLoopsBackIsToldEntryByEntry) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const fs::path image = dir / "loop.hdi";
    std::string volume = loopingVolume(dir.path(), 4096, false);
    const std::uint32_t loop = Poke(volume).first({"LOOP"});
    writeFile(image, hdi(kDisk, asDisk(volume)));
    const RunResult r = runImageTool({"check", image.string()}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4096);
    EXPECT_NE(r.out.find("cluster " + std::to_string(loop) + " is in two chains (\\LOOP and \\LOOP\\D1000000)\n"),
              std::string::npos)
        << r.out.substr(0, 400);
}

}  // namespace
}  // namespace vexa
