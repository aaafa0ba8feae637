// Crash safety of a replacement inside an image, shown on a recording of
// its writes: the image as a crash leaves it after each prefix of them, and
// as a power loss leaves it when any mix of the sectors written since the
// last flush reached the disk. After each, fsck.fat finds nothing worse than
// lost clusters, and mtools reads the file wholly old or wholly new.
#include <gtest/gtest.h>

#include <set>

#include "images/crash_states.h"
#include "machine/dos/memory_file.h"
#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/image_drive.h"
#include "test_support.h"

namespace vexa::test {
namespace {

using namespace vexa::image;
using namespace vexa::test::img;
using test::readFile;
using test::writeFile;

Recorded record(const Layout& l, const DrivePath& path, const std::string& content) {
    return recordChange(l, [&](ImageDrive& d) {
        auto source = std::make_unique<MemoryFile>(content);
        EXPECT_EQ(d.replace(path, *source), ReplaceOutcome::Copied);
    });
}

void check(const Layout& l, const std::string& image, const fs::path& scratch, const std::string& file,
           const std::set<std::string>& allowed, const std::string& state) {
    const std::string volume = l.volume(image);
    EXPECT_EQ(fsckTroubles(volume, scratch), "") << state;
    const fs::path v = scratch / "state.vol";
    writeFile(v, volume);
    const Shell typed = mtools("mtype", v, 0, "::" + file);
    const std::string seen = typed.status == 0 ? typed.out : "<missing>";
    EXPECT_TRUE(allowed.count(seen)) << state << ": the file is torn (" << seen.size() << " bytes)";
    EXPECT_EQ(mtools("mtype", v, 0, "::ZORVIK/AFTER.TXT").out, "other\r\n") << state;
}

void everyCrash(const Layout& l, const DrivePath& path, const std::string& file, const std::string& old,
                const std::string& fresh, const fs::path& scratch) {
    const Recorded r = record(l, path, fresh);
    everyState(l, r, [&](const std::string& image, const std::string& state) {
        check(l, image, scratch, file, state == "at the end" ? std::set<std::string>{fresh} : std::set{old, fresh},
              state);
    });
}

TEST(ImageCrashSafety, AReplacementIsWhollyOldOrWhollyNewAtEveryCrashPoint) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    for (const Layout& l : layouts(dir.path())) {
        SCOPED_TRACE(l.what);
        everyCrash(l, {"ZORVIK", "VEXA.INI"}, "ZORVIK/VEXA.INI", pattern(2500, 'o'), pattern(5200, 'n'), dir.path());
        everyCrash(l, {"ZORVIK", "VEXA.INI"}, "ZORVIK/VEXA.INI", pattern(2500, 'o'), "short\r\n", dir.path());
    }
}

// Also in a full subdirectory, which grows by a cluster for it.
TEST(ImageCrashSafety, ANewFileIsThereWholeOrNotAtAll) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    for (const Layout& l : layouts(dir.path())) {
        SCOPED_TRACE(l.what);
        everyCrash(l, {"ZORVIK", "NEW.INI"}, "ZORVIK/NEW.INI", "<missing>", pattern(3000, 'w'), dir.path());
        everyCrash(l, {"FULL", "NEW.INI"}, "FULL/NEW.INI", "<missing>", pattern(3000, 'w'), dir.path());
    }
}

// Files copied into one folder in one change, flushed together: at every
// crash point and power loss each is wholly old or wholly new (or not there
// yet), the old one replaced beside new ones, and a full folder grown by
// several clusters for them.
TEST(ImageCrashSafety, FilesCopiedTogetherAreEachWhollyOldOrWhollyNew) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    struct File {
        std::string path, old, fresh;
    };
    for (const Layout& l : layouts(dir.path())) {
        SCOPED_TRACE(l.what);
        for (const std::string folder : {"ZORVIK", "FULL"}) {
            SCOPED_TRACE(folder);
            std::vector<File> files;
            if (folder == "ZORVIK") files.push_back({"VEXA.INI", pattern(2500, 'o'), pattern(5200, 'n')});
            for (int i = 0; i < (folder == "FULL" ? 40 : 3); ++i)
                files.push_back({"N" + std::to_string(i) + ".TXT", "<missing>", pattern(300 + 700 * (i % 3), 'a' + i)});
            std::vector<std::unique_ptr<MemoryFile>> sources;
            std::vector<DriveCopy> copies;
            for (const File& f : files) {
                sources.push_back(std::make_unique<MemoryFile>(f.fresh));
                copies.push_back({f.path, sources.back().get(), 1700000000});
            }
            const Recorded r = recordChange(l, [&](ImageDrive& d) {
                EXPECT_EQ(d.replaceEach({folder}, copies), ReplaceOutcome::Copied) << d.failureReason();
            });
            const fs::path v = dir / "state.vol", out = dir / "out";
            everyState(l, r, [&](const std::string& image, const std::string& state) {
                const std::string volume = l.volume(image);
                EXPECT_EQ(fsckTroubles(volume, dir.path()), "") << state;
                // The folder as mtools copies it out, in one run.
                writeFile(v, volume);
                fs::remove_all(out);
                fs::create_directory(out);
                mtools("mcopy -n -s", v, 0, "'::" + folder + "/*' '" + out.string() + "'");
                for (const File& f : files) {
                    const std::string seen = fs::exists(out / f.path) ? readFile(out / f.path) : "<missing>";
                    EXPECT_TRUE(seen == f.fresh || (state != "at the end" && seen == f.old))
                        << state << ": " << f.path << " is torn (" << seen.size() << " bytes)";
                }
            });
        }
    }
}

TEST(ImageCrashSafety, AReplacementFlushesFourTimesInTheOrderGiven) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Layout hdi = layouts(dir.path())[1];
    // The file sits in the root here, so that its entry is told from the data.
    const Recorded replaced = record(hdi, {"AUTOEXEC.BAT"}, pattern(1500, 'r'));
    const Recorded created = record(hdi, {"CONFIG.SYS"}, pattern(700, 'c'));
    EXPECT_EQ(epochs(hdi, replaced), (std::vector<std::string>{"data ", "fat1 fat2 ", "entry+22:10 ", "fat1 fat2 "}));
    // Several at once, each step once for all: three new entries side by
    // side, prepared in one write and committed in another, from the first
    // one's first byte to the last one's.
    std::vector<std::unique_ptr<MemoryFile>> sources;
    std::vector<DriveCopy> copies;
    for (const char* name : {"AUTOEXEC.BAT", "ONE.TXT", "TWO.TXT", "THREE.TXT"}) {
        sources.push_back(std::make_unique<MemoryFile>(pattern(900, name[0])));
        copies.push_back({name, sources.back().get(), 1700000000});
    }
    const Recorded together = recordChange(
        hdi, [&](ImageDrive& d) { EXPECT_EQ(d.replaceEach({}, copies), ReplaceOutcome::Copied) << d.failureReason(); });
    EXPECT_EQ(epochs(hdi, together),
              (std::vector<std::string>{"data entry+0:96 ", "fat1 fat2 ", "entry+22:10 entry+0:65 ", "fat1 fat2 "}));
    // A new file's entry goes in with the data as a deleted entry, whole,
    // and is committed by its first byte alone.
    EXPECT_EQ(epochs(hdi, created), (std::vector<std::string>{"data entry+0:32 ", "fat1 fat2 ", "entry+0:1 "}));
    // Growing a full directory: its zeroed cluster, the new entry prepared
    // in it, with the data; its end mark with the chain, flushed before the
    // directory's link to it; the entry's first byte last.
    const Recorded grown = record(hdi, {"FULL", "GROWN.TXT"}, pattern(700, 'g'));
    EXPECT_EQ(epochs(hdi, grown), (std::vector<std::string>{"data ", "fat1 fat2 ", "fat1 fat2 ", "data "}));
    EXPECT_EQ(std::count_if(grown.events.begin(), grown.events.end(), [](const auto& e) { return e.flush; }), 4);
    EXPECT_EQ(grown.events[grown.events.size() - 2].bytes.size(), 1u) << "byte 0 last";
}

// A copy abandoned at each of its steps before the commit (as an ending
// signal does) leaves nothing a disk check would find, not even lost clusters.
TEST(ImageCrashSafety, AnAbandonedCopyLeavesNoLostClusters) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    for (const Layout& l : layouts(dir.path())) {
        SCOPED_TRACE(l.what);
        for (int at = 1;; ++at) {
            RecordingDevice file(l.image);
            std::string error;
            auto disk = l.unwrap ? openContainer(file, error) : std::nullopt;
            WindowDevice volume(disk ? *disk->bytes : file, disk ? 0 : l.volumeAt, l.volumeSize);
            auto fat = FatVolume::open(volume, error);
            ASSERT_TRUE(fat) << error;
            int asked = 0;
            const auto outcome =
                fat->replace({"ZORVIK", "VEXA.INI"}, pattern(5200, 'n'), 0, 0, [&] { return ++asked == at; });
            const std::string after = l.volume(file.bytes());
            const Shell check = fsck(after, dir.path());
            EXPECT_EQ(check.status, 0) << "stopped at question " << at << ": " << check.out;
            if (outcome == ReplaceOutcome::Copied) {
                EXPECT_GT(at, 2);
                break;
            }
            EXPECT_EQ(fat->read(fat->find({"ZORVIK", "VEXA.INI"})), pattern(2500, 'o')) << "stopped at " << at;
        }
    }
}

}  // namespace
}  // namespace vexa::test
