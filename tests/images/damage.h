// Damaged volumes as the image tests build them: a FAT16 volume of the
// switch's files with a folder SUB of two files, poked as a damaged disk has
// it, each damage with what the disk check says of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "images/files.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/fat_volume.h"
#include "recording_device.h"

namespace vexa::test::img {

inline std::string sample(std::size_t n, char seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7 % 61);
    return s;
}

// The switch's files and a folder SUB of two files, in a FAT16 partition
// volume (1024-byte sectors and clusters).
inline std::string gameVolume(const fs::path& scratch) {
    const fs::path folder = scratch / "game";
    fs::remove_all(folder);
    writeZorvik(folder);
    writeFile(folder / "AUTOEXEC.BAT", "old\r\n");
    writeFile(folder / "SETUP" / "AUTOEXEC.WIN", "new\r\n");
    writeFile(folder / "SUB" / "A.TXT", sample(3000, 'a'));
    writeFile(folder / "SUB" / "B.TXT", sample(3000, 'b'));
    return holding(scratch, hardDiskVolume(scratch), folder);
}

// The volume's FAT16 entries and directory entries, poked as a damaged disk
// has them (both FATs alike, so that only the damage tells).
struct Poke {
    std::string& v;
    vexa::image::BootRecord boot;
    explicit Poke(std::string& volume) : v(volume) {
        vexa::image::RecordingDevice d(v);
        std::string error;
        boot = *vexa::image::readBootRecord(d, error);
    }
    vexa::image::FatVolume::Found find(const DrivePath& path) {
        vexa::image::RecordingDevice d(v);
        std::string error;
        return vexa::image::FatVolume::open(d, error)->find(path);
    }
    std::uint32_t first(const DrivePath& path) { return find(path).firstCluster; }
    std::uint32_t next(std::uint32_t c) {
        return static_cast<unsigned char>(v[boot.fatStart + 2 * c]) |
               static_cast<unsigned char>(v[boot.fatStart + 2 * c + 1]) << 8;
    }
    void link(std::uint32_t c, std::uint32_t to) {
        for (std::uint32_t f = 0; f < boot.fats; ++f) put16(v, boot.fatStart + f * boot.fatBytes + 2 * c, to);
    }
    std::uint32_t last(const DrivePath& path) {
        std::uint32_t c = first(path);
        while (next(c) < 0xFFF8) c = next(c);
        return c;
    }
};

// One damage of gameVolume's: what is done, what the disk check's line
// says of it, and the files it names (as DOS paths from the root, in any
// order).
struct Damage {
    const char* what;
    std::function<void(Poke&)> damage;
    const char* says;
    std::vector<std::string> files;
};

inline std::vector<Damage> damages() {
    return {
        {"a folder whose cluster the FAT calls free",
         [](Poke& p) { p.link(p.first({"SUB"}), 0); },
         "the chain of \\SUB runs through cluster",
         {"\\SUB"}},
        {"two files sharing clusters",
         [](Poke& p) {
             p.link(p.last({"SUB", "A.TXT"}), p.first({"SUB", "B.TXT"}));
         },
         "is in two chains (\\SUB\\A.TXT and \\SUB\\B.TXT)",
         {"\\SUB\\A.TXT", "\\SUB\\B.TXT"}},
        {"a chain into the FATs' area",
         [](Poke& p) {
             p.link(p.first({"SUB", "B.TXT"}), 1);
         },
         "the chain of \\SUB\\B.TXT leaves the data area",
         {"\\SUB\\B.TXT"}},
        {"a folder whose chain loops",
         [](Poke& p) { p.link(p.first({"SUB"}), p.first({"SUB"})); },
         "the chain of \\SUB runs in a loop",
         {"\\SUB"}},
        {"a folder reached twice",
         [](Poke& p) {
             // AUTOEXEC.BAT's entry made a second name for SUB.
             const std::uint64_t at = p.find({"AUTOEXEC.BAT"}).entryAt;
             p.v.replace(at, 11, "SUB2       ");
             p.v[at + 11] = 0x10;
             put16(p.v, at + 26, p.first({"SUB"}));
             put32(p.v, at + 28, 0);
         },
         "is in two chains",
         {"\\SUB", "\\SUB2"}},
        {"a file that starts past the volume",
         [](Poke& p) {
             put16(p.v, p.find({"SUB", "A.TXT"}).entryAt + 26, 0xFF00);
         },
         "the chain of \\SUB\\A.TXT leaves the data area (at cluster 65280)",
         {"\\SUB\\A.TXT"}},
        {"a size longer than its chain",
         [](Poke& p) {
             put32(p.v, p.find({"SUB", "B.TXT"}).entryAt + 28, 9000);
         },
         "the size of \\SUB\\B.TXT (9000 bytes) is longer than its chain (3 clusters, 3072 bytes)",
         {"\\SUB\\B.TXT"}},
        {"a size without a cluster",
         [](Poke& p) {
             const std::uint64_t at = p.find({"SUB", "B.TXT"}).entryAt;
             for (std::uint32_t c = p.first({"SUB", "B.TXT"}), n; c < 0xFFF8; c = n) {
                 n = p.next(c);
                 p.link(c, 0);
             }
             put16(p.v, at + 26, 0);
         },
         "the file \\SUB\\B.TXT has a size (3000 bytes) but no cluster",
         {"\\SUB\\B.TXT"}},
    };
}

}  // namespace vexa::test::img
