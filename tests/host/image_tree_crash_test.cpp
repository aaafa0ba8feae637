// A tree put into an image, shown on a recording of its writes: at every
// crash point and power loss the volume is one a disk check finds sound
// (lost clusters aside) and every file is wholly old, wholly new or not
// there yet; the same put run again on what a crash left completes it (but
// where the crash came between the two FATs' writes, which every write
// refuses until a disk check mends it).
#include <gtest/gtest.h>

#include "host/image_tool_paths.h"
#include "host/image_trees.h"
#include "images/crash_states.h"
#include "machine/host_drives.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;

struct File {
    std::string path, old, fresh;  // below ZORVIK; old "<missing>" for a new one
};

// What mtools copies out of ZORVIK, file by file.
std::map<std::string, std::string> copiedOut(const std::string& volume, const fs::path& scratch) {
    const fs::path v = scratch / "state.vol", out = scratch / "out";
    writeFile(v, volume);
    fs::remove_all(out);
    fs::create_directory(out);
    mtools("mcopy -n -s", v, 0, "'::ZORVIK/*' '" + out.string() + "'");
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(out))
        if (e.is_regular_file()) files[e.path().lexically_relative(out).string()] = readFile(e.path());
    return files;
}

TEST(ImageTreeCrashSafety, ATreePutInIsEachFileWhollyOldOrNewAndARunAgainCompletesIt) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const std::vector<File> files = {
        {"VEXA.INI", pattern(2500, 'o'), pattern(5200, 'n')}, {"ONE.TXT", "<missing>", pattern(900, '1')},
        {"TWO.TXT", "<missing>", pattern(3100, '2')},         {"SUB/THREE.TXT", "<missing>", pattern(1500, '3')},
        {"SUB/DEEP/FOUR.TXT", "<missing>", pattern(40, '4')}, {"SIDE/FIVE.TXT", "<missing>", pattern(1200, '5')},
    };
    const fs::path host = dir / "host";
    for (const File& f : files) writeFile(host / f.path, f.fresh);
    // New folders side by side, made in one change with the files beside them.
    fs::create_directories(host / "SUB" / "EMPTY");
    std::string error;
    const auto from = HostFolder::open(host.string(), false, error);
    ASSERT_TRUE(from) << error;
    std::string refused;
    auto put = [&](ImageDrive& d) {
        refused.clear();
        try {
            copyTreeIn(*from, d, {"ZORVIK"}, "the image");
        } catch (const ToolFailure& f) {
            refused = f.line;
        }
    };
    const std::vector<Layout> all = layouts(dir.path());
    for (const Layout& l : {all[0], all[1]}) {
        SCOPED_TRACE(l.what);
        const Recorded r = recordChange(l, put);
        ASSERT_EQ(refused, "");
        everyState(l, r, [&](const std::string& image, const std::string& state) {
            EXPECT_EQ(fsckTroubles(l.volume(image), dir.path()), "") << state;
            const auto seen = copiedOut(l.volume(image), dir.path());
            for (const File& f : files) {
                const auto it = seen.find(f.path);
                const std::string got = it == seen.end() ? "<missing>" : it->second;
                EXPECT_TRUE(got == f.fresh || (state != "at the end" && got == f.old))
                    << state << ": " << f.path << " is torn (" << got.size() << " bytes)";
            }
            EXPECT_EQ(seen.at("AFTER.TXT"), "other\r\n") << state;
            if (state.starts_with("power loss")) return;
            // Run again on what the crash left: every file new.
            Layout again = l;
            again.image = image;
            const Recorded completed = recordChange(again, put);
            // Between the writes of the two FATs the volume is one that no
            // write touches until a disk check has mended it.
            if (refused.find("its two FATs differ") != std::string::npos) return;
            EXPECT_EQ(refused, "") << state;
            std::string done = image;
            for (const auto& e : completed.events)
                if (!e.flush) done = apply(done, e);
            const auto finished = copiedOut(l.volume(done), dir.path());
            for (const File& f : files)
                EXPECT_EQ(finished.count(f.path) ? finished.at(f.path) : "<missing>", f.fresh)
                    << state << ": " << f.path;
        });
    }
}

}  // namespace
}  // namespace vexa::test
