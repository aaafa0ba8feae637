// Crash safety of a removal and of a rename inside an image, shown on a
// recording of their writes: at every crash point and after every power
// loss fsck.fat finds nothing worse than lost clusters (no long name left
// naming nothing), and mtools finds the file wholly there or wholly gone,
// under exactly one of its names.
#include <gtest/gtest.h>

#include "images/crash_states.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::test::img;
using test::writeFile;

// What mtools reads of each of `files` in the volume: its bytes, or
// "<missing>".
std::vector<std::string> seen(const std::string& volume, const fs::path& scratch,
                              const std::vector<std::string>& files) {
    const fs::path v = scratch / "state.vol";
    writeFile(v, volume);
    std::vector<std::string> out;
    for (const std::string& f : files) {
        const Shell typed = mtools("mtype", v, 0, "'::" + f + "'");
        out.push_back(typed.status == 0 ? typed.out : "<missing>");
    }
    return out;
}

struct Change {
    const char* what;
    std::function<bool(ImageDrive&)> make;
    // The names to look for, and what they may read as in a state between
    // (any of `between`) and at the end.
    std::vector<std::string> files;
    std::vector<std::vector<std::string>> between;
    std::vector<std::string> end;
};

const std::string kOther = "other\r\n", kMissing = "<missing>";

std::vector<Change> changes() {
    const std::string old = pattern(2500, 'o');
    return {
        {"a file removed",
         [](ImageDrive& d) {
             return d.remove({"ZORVIK", "VEXA.INI"});
         },
         {"ZORVIK/VEXA.INI"},
         {{old}, {kMissing}},
         {kMissing}},
        // Its long name's entries go first, and never stay behind it.
        {"a file with a long name removed",
         [](ImageDrive& d) {
             return d.remove({"ZORVIK", "ALONGN~1.TXT"});
         },
         {"ZORVIK/A long name.txt", "ZORVIK/ALONGN~1.TXT"},
         {{kOther, kOther}, {kMissing, kOther}, {kMissing, kMissing}},
         {kMissing, kMissing}},
        {"an empty folder removed",
         [](ImageDrive& d) { return d.removeDirectory({"EMPTY"}); },
         {"EMPTY/NONE"},
         {{kMissing}},
         {kMissing}},
        {"a file renamed",
         [](ImageDrive& d) {
             return d.rename({"ZORVIK", "VEXA.INI"}, "NEW.INI");
         },
         {"ZORVIK/VEXA.INI", "ZORVIK/NEW.INI"},
         {{old, kMissing}, {kMissing, old}},
         {kMissing, old}},
        {"a file with a long name renamed",
         [](ImageDrive& d) {
             return d.rename({"ZORVIK", "ALONGN~1.TXT"}, "SHORT.TXT");
         },
         {"ZORVIK/A long name.txt", "ZORVIK/ALONGN~1.TXT", "ZORVIK/SHORT.TXT"},
         {{kOther, kOther, kMissing}, {kMissing, kOther, kMissing}, {kMissing, kMissing, kOther}},
         {kMissing, kMissing, kOther}},
        {"a folder renamed",
         [](ImageDrive& d) { return d.rename({"ZORVIK"}, "GAME"); },
         {"ZORVIK/AFTER.TXT", "GAME/AFTER.TXT"},
         {{kOther, kMissing}, {kMissing, kOther}},
         {kMissing, kOther}},
    };
}

TEST(ImageCrashSafety, ARemovalOrARenameLeavesTheFileWhollyThereOrWhollyGone) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    for (const Layout& l : layouts(dir.path())) {
        SCOPED_TRACE(l.what);
        for (const Change& c : changes()) {
            SCOPED_TRACE(c.what);
            const Recorded r = recordChange(l, [&](ImageDrive& d) { EXPECT_TRUE(c.make(d)) << d.failureReason(); });
            ASSERT_FALSE(r.events.empty());
            everyState(l, r, [&](const std::string& image, const std::string& state) {
                const std::string volume = l.volume(image);
                EXPECT_EQ(fsckTroubles(volume, dir.path()), "") << state;
                const std::vector<std::string> now = seen(volume, dir.path(), c.files);
                if (state == "at the end") {
                    EXPECT_EQ(now, c.end);
                } else {
                    EXPECT_NE(std::find(c.between.begin(), c.between.end(), now), c.between.end()) << state;
                }
                if (std::string(c.what) != "a folder renamed") {
                    EXPECT_EQ(seen(volume, dir.path(), {"ZORVIK/AFTER.TXT"}).front(), kOther) << state;
                }
            });
        }
    }
}

// The flushed order, as the volume's regions each step writes: a removal's
// entry (with its long name's, in the same write), then its chain in both
// FATs; a rename's name in one write of 13 bytes (the name and its case
// flags).
TEST(ImageCrashSafety, ARemovalAndARenameFlushInTheOrderGiven) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Layout hdi = layouts(dir.path())[1];
    auto order = [&](const std::function<bool(ImageDrive&)>& change) {
        return epochs(hdi, recordChange(hdi, [&](ImageDrive& d) { EXPECT_TRUE(change(d)) << d.failureReason(); }));
    };
    EXPECT_EQ(order([](ImageDrive& d) { return d.remove({"AUTOEXEC.BAT"}); }),
              (std::vector<std::string>{"entry+0:1 ", "fat1 fat2 "}));
    EXPECT_EQ(order([](ImageDrive& d) { return d.rename({"AUTOEXEC.BAT"}, "AUTOEXEC.OLD"); }),
              (std::vector<std::string>{"entry+0:13 "}));
    EXPECT_EQ(order([](ImageDrive& d) { return d.removeDirectory({"EMPTY"}); }),
              (std::vector<std::string>{"entry+0:1 ", "fat1 fat2 "}));
    // In a subfolder, whose entries lie in the data area: the long name's
    // two entries and the entry, then the chain.
    EXPECT_EQ(order([](ImageDrive& d) {
                  return d.remove({"ZORVIK", "ALONGN~1.TXT"});
              }),
              (std::vector<std::string>{"data ", "fat1 fat2 "}));
}

}  // namespace
}  // namespace vexa::test
