// Crash safety of a replacement inside an image, shown on a recording of
// its writes: the image as a crash leaves it after each prefix of them, and
// as a power loss leaves it when any mix of the sectors written since the
// last flush reached the disk. After each, fsck.fat finds nothing worse than
// lost clusters, and mtools reads the file wholly old or wholly new.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "images/virtual98_fdd_writer.h"
#include "recording_device.h"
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

constexpr std::uint64_t kHostSector = 512;

struct Layout {
    const char* what;
    std::string image;
    std::uint64_t volumeAt, volumeSize;
    // The volume out of a container that does not keep it in one piece.
    std::function<std::string(const std::string&)> unwrap = {};
    // Whether every power loss is tried too, beside every crash point.
    bool powerLosses = true;
    std::string volume(const std::string& image) const {
        return unwrap ? unwrap(image) : image.substr(volumeAt, volumeSize);
    }
};

std::string pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 5 % 53);
    return s;
}

std::vector<Layout> layouts(const fs::path& scratch) {
    // `full` files fill the first cluster of FULL, the dot entries besides.
    auto fill = [&](std::string volume, int full) {
        const fs::path v = scratch / "fill.vol";
        writeFile(v, volume);
        mtools("mmd", v, 0, "::FULL");
        manyFiles(scratch, v, full, "::FULL/");
        // Free clusters only far past FULL's, so that its link and its new
        // cluster's end mark lie in different sectors of the FAT.
        writeFile(scratch / "big", pattern(400 * 1024, 'b'));
        mtools("mcopy", v, 0, "'" + (scratch / "big").string() + "' ::BIG.DAT");
        writeFile(scratch / "old", pattern(2500, 'o'));
        writeFile(scratch / "other", "other\r\n");
        mtools("mmd", v, 0, "::ZORVIK");
        mtools("mcopy", v, 0, "'" + (scratch / "other").string() + "' ::AUTOEXEC.BAT");
        mtools("mcopy", v, 0, "'" + (scratch / "old").string() + "' ::ZORVIK/VEXA.INI");
        mtools("mcopy", v, 0, "'" + (scratch / "other").string() + "' ::ZORVIK/AFTER.TXT");
        return readFile(v);
    };
    const Geometry g{512, 17, 8, 40};
    const std::string fat16 = fill(mkfs(scratch, 34 * g.cylinderBytes(), "-F 16 -S 512 -s 1 -R 1 -f 2 -r 512"), 14);
    return {
        {"FDI, FAT12 of 1024-byte sectors", fdi(fill(floppyVolume(scratch), 30)), 4096, 1261568},
        {"HDI, FAT16 at cylinder 2", hdi(g, hardDisk(g, {{0x21, 2, 34, fat16}})), 4096 + 2 * g.cylinderBytes(),
         34 * g.cylinderBytes()},
        // Free clusters, free FAT and directory sectors kept as fill bytes:
        // every new sector is appended and its map entry pointed there. Its
        // stored sectors start 4 bytes short of the host's sectors, as
        // Virtual98 lays them, so a small write in place (a FAT12 entry, the
        // directory entry) would span two host sectors.
        {"FDD, FAT12 of 1024-byte sectors", fdd(fill(floppyVolume(scratch), 30)), 0, 1261568, unFdd},
        // The same steps as FAT16's, whose power losses are tried, with the
        // FSInfo sector's counts made unknown first; crash points only, as
        // the smallest FAT32 that mtools reads as such is 34 MB.
        {"HDI, FAT32 at cylinder 1",
         hdi(kFat32Disk, hardDisk(kFat32Disk, {{0x61, 1, 262, fill(fat32Volume(scratch), 14)}})),
         4096 + kFat32Disk.cylinderBytes(),
         262 * kFat32Disk.cylinderBytes(),
         {},
         false},
    };
}

struct Recorded {
    std::string before;
    std::vector<RecordingDevice::Event> events;
};

Recorded record(const Layout& l, const DrivePath& path, const std::string& content) {
    auto device = std::make_unique<RecordingDevice>(l.image);
    RecordingDevice* rec = device.get();
    std::string error;
    auto d = openImage(std::move(device), 0, error);
    EXPECT_TRUE(d) << error;
    if (!d) return {};
    d->clock = [] { return std::time_t(1700000000); };
    auto source = std::make_unique<MemoryFile>(content);
    EXPECT_EQ(d->replace(path, *source), ReplaceOutcome::Copied);
    return {l.image, rec->events()};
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

std::string apply(std::string image, const RecordingDevice::Event& e) {
    image.replace(e.offset, e.bytes.size(), e.bytes);
    return image;
}

void everyCrash(const Layout& l, const DrivePath& path, const std::string& file, const std::string& old,
                const std::string& fresh, const fs::path& scratch) {
    const Recorded r = record(l, path, fresh);
    const std::set<std::string> allowed = {old, fresh};
    // Each crash point: the writes up to it, all of them on the disk.
    std::string image = r.before;
    check(l, image, scratch, file, allowed, "before the first write");
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        if (r.events[i].flush) continue;
        image = apply(image, r.events[i]);
        check(l, image, scratch, file, allowed, "after write " + std::to_string(i));
    }
    EXPECT_EQ(l.volume(image).size(), l.volumeSize);
    check(l, image, scratch, file, {fresh}, "at the end");

    // Each power loss: since the last flush, any mix of the host sectors
    // written reached the disk (all mixes of a few, a sample of many).
    if (!l.powerLosses) return;
    std::mt19937 random(11);
    std::string durable = r.before;
    for (std::size_t i = 0; i < r.events.size();) {
        std::string written = durable;
        std::size_t j = i;
        for (; j < r.events.size() && !r.events[j].flush; ++j) written = apply(written, r.events[j]);
        // A file that grew reads as zeros where its new sectors did not arrive.
        durable.resize(written.size(), '\0');
        std::vector<std::uint64_t> sectors;
        for (std::uint64_t s = 0; s < written.size(); s += kHostSector)
            if (written.compare(s, kHostSector, durable, s, kHostSector) != 0) sectors.push_back(s);
        const std::size_t n = sectors.size();
        const std::uint64_t all = n <= 8 ? (1ull << n) : 48;
        for (std::uint64_t m = 0; m < all; ++m) {
            std::string mix = durable;
            std::string which;
            for (std::size_t k = 0; k < n; ++k) {
                const bool arrived = n <= 8 ? (m >> k) & 1 : random() & 1;
                if (arrived) mix.replace(sectors[k], kHostSector, written, sectors[k], kHostSector);
                which += arrived ? '1' : '0';
            }
            check(l, mix, scratch, file, allowed,
                  "power loss before flush at event " + std::to_string(j) + ", sectors " + which);
        }
        durable = written;
        i = j + 1;
    }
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

// The writes between flushes, as the volume's regions they touch (a run of
// writes to one region told once).
std::vector<std::string> epochs(const Layout& l, const Recorded& r) {
    std::string error;
    RecordingDevice plain(l.image);
    WindowDevice volume(plain, l.volumeAt, l.volumeSize);
    const auto boot = readBootRecord(volume, error);
    EXPECT_TRUE(boot) << error;
    std::vector<std::string> out(1);
    for (const auto& e : r.events) {
        if (e.flush) {
            out.emplace_back();
            continue;
        }
        const std::uint64_t at = e.offset - l.volumeAt;
        std::string region;
        if (at >= boot->dataStart) region = "data ";
        else if (at >= boot->rootStart)
            region =
                "entry+" + std::to_string((at - boot->rootStart) % 32) + ":" + std::to_string(e.bytes.size()) + " ";
        else region = "fat" + std::to_string((at - boot->fatStart) / boot->fatBytes + 1) + " ";
        if (!out.back().ends_with(region)) out.back() += region;
    }
    out.pop_back();  // nothing after the last flush
    return out;
}

TEST(ImageCrashSafety, AReplacementFlushesFourTimesInTheOrderGiven) {
    VEXA_NEED_IMAGE_TOOLS();
    TempDir dir;
    const Layout hdi = layouts(dir.path())[1];
    // The file sits in the root here, so that its entry is told from the data.
    const Recorded replaced = record(hdi, {"AUTOEXEC.BAT"}, pattern(1500, 'r'));
    const Recorded created = record(hdi, {"CONFIG.SYS"}, pattern(700, 'c'));
    EXPECT_EQ(epochs(hdi, replaced), (std::vector<std::string>{"data ", "fat1 fat2 ", "entry+22:10 ", "fat1 fat2 "}));
    EXPECT_EQ(epochs(hdi, created), (std::vector<std::string>{"data ", "fat1 fat2 ", "entry+1:31 ", "entry+0:1 "}));
    // Growing a full directory: its zeroed cluster with the data, its end
    // mark with the chain, flushed before the directory's link to it; the
    // entry then in the new cluster.
    const Recorded grown = record(hdi, {"FULL", "GROWN.TXT"}, pattern(700, 'g'));
    EXPECT_EQ(epochs(hdi, grown), (std::vector<std::string>{"data ", "fat1 fat2 ", "fat1 fat2 ", "data ", "data "}));
    EXPECT_EQ(std::count_if(grown.events.begin(), grown.events.end(), [](const auto& e) { return e.flush; }), 5);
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
