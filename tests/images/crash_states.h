// What a crash or a power loss can leave of a change inside an image,
// shown on a recording of its writes: the image after each prefix of them,
// and when any mix of the host sectors written since the last flush reached
// the disk. The layouts the crash tests record their changes on.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "images/anex86_writer.h"
#include "images/files.h"
#include "images/hard_disk_writer.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "images/virtual98_fdd_writer.h"
#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/image_drive.h"
#include "recording_device.h"

namespace vexa::test::img {

using vexa::image::ImageDrive;
using vexa::image::RecordingDevice;

inline constexpr std::uint64_t kHostSector = 512;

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

inline std::string pattern(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 5 % 53);
    return s;
}

// The layouts: FAT12 in an FDI and in an FDD, FAT16 and FAT32 in an HDI,
// each with a folder ZORVIK of three files and a folder FULL whose first
// cluster is full.
inline std::vector<Layout> layouts(const fs::path& scratch) {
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
        // A long name, whose entries go with the file's.
        mtools("mcopy", v, 0, "'" + (scratch / "other").string() + "' '::ZORVIK/A long name.txt'");
        mtools("mmd", v, 0, "::EMPTY");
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

// The writes of a change made on the image of `l`, as recorded.
struct Recorded {
    std::string before;
    std::vector<RecordingDevice::Event> events;
};

// The change `change` makes on a drive of `l`'s image, dated at a fixed moment.
inline Recorded recordChange(const Layout& l, const std::function<void(ImageDrive&)>& change) {
    auto device = std::make_unique<RecordingDevice>(l.image);
    RecordingDevice* rec = device.get();
    std::string error;
    auto d = vexa::image::openImage(std::move(device), 0, error);
    EXPECT_TRUE(d) << error;
    if (!d) return {};
    d->clock = [] { return std::time_t(1700000000); };
    change(*d);
    return {l.image, rec->events()};
}

inline std::string apply(std::string image, const RecordingDevice::Event& e) {
    image.replace(e.offset, e.bytes.size(), e.bytes);
    return image;
}

// Each state the change can leave, to `check` with its name: each crash
// point (the writes up to it, all on the disk), the end ("at the end"), and
// unless `l` says otherwise each power loss (since the last flush, any mix of
// the host sectors written: all mixes of a few, a sample of many).
inline void everyState(const Layout& l, const Recorded& r,
                       const std::function<void(const std::string& image, const std::string& state)>& check) {
    std::string image = r.before;
    check(image, "before the first write");
    for (std::size_t i = 0; i < r.events.size(); ++i) {
        if (r.events[i].flush) continue;
        image = apply(image, r.events[i]);
        check(image, "after write " + std::to_string(i));
    }
    EXPECT_EQ(l.volume(image).size(), l.volumeSize);
    check(image, "at the end");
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
            check(mix, "power loss before flush at event " + std::to_string(j) + ", sectors " + which);
        }
        durable = written;
        i = j + 1;
    }
}

// The writes between flushes, as the volume's regions they touch (a run of
// writes to one region told once).
inline std::vector<std::string> epochs(const Layout& l, const Recorded& r) {
    std::string error;
    RecordingDevice plain(l.image);
    vexa::image::WindowDevice volume(plain, l.volumeAt, l.volumeSize);
    const auto boot = vexa::image::readBootRecord(volume, error);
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

}  // namespace vexa::test::img
