// Every format the tests write, each around a floppy volume or a FAT16
// partition volume (64 cylinders from cylinder 1 of kDisk), and the volume
// back out of each.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "images/anex86_writer.h"
#include "images/d88_writer.h"
#include "images/hard_disk_writer.h"
#include "images/nfd_writer.h"
#include "images/nhd_writer.h"
#include "images/test_disks.h"
#include "images/virtual98_fdd_writer.h"
#include "images/virtual98_hdd_writer.h"

namespace vexa::test::img {

// Pairs two inverse functions: unwrap applied to what wrap returned gives the volume back, so a
// volume can be compared before and after a change inside its image. The two flags together pick
// the volume to pass in, and fat32 is to be tested first, since it occurs with hard both true and
// false.
struct Format {
    const char* name;
    bool hard;  // the FAT16 hard-disk volume rather than the floppy's
    std::function<std::string(const std::string&)> wrap;
    std::function<std::string(const std::string&)> unwrap;
    // Last and defaulted, so that the FAT12 and FAT16 rows can leave it out of their positional
    // initializers.
    bool fat32 = false;  // the FAT32 volume rather than either
};

inline const std::vector<Format>& formats() {
    // Built on the first call and kept until the program ends, so references to it or its rows
    // stay valid. D88 is written with d88's defaults because unD88 counts on the 0x2B0-byte header
    // and all 8 sectors on each of 154 tracks.
    static const std::vector<Format> f = {
        {"FDI", false, [](const std::string& v) { return fdi(v); },
         [](const std::string& i) { return i.substr(4096); }},
        {"D88", false, [](const std::string& v) { return d88(v); }, [](const std::string& i) { return unD88(i); }},
        {"FDD", false, [](const std::string& v) { return fdd(v); }, unFdd},
        {"NFD r0", false, [](const std::string& v) { return nfd(v, false); }, unNfd},
        {"NFD r1", false, [](const std::string& v) { return nfd(v, true); }, unNfd},
        {"raw floppy", false, [](const std::string& v) { return v; }, [](const std::string& i) { return i; }},
        {"HDI", true, [](const std::string& v) { return hdi(kDisk, asDisk(v)); },
         [](const std::string& i) { return partitionOf(i.substr(4096)); }},
        {"NHD", true, [](const std::string& v) { return nhd(kDisk, asDisk(v)); },
         [](const std::string& i) { return partitionOf(i.substr(512)); }},
        {"HDD", true, [](const std::string& v) { return hdd(kDisk, asDisk(v)); },
         [](const std::string& i) { return partitionOf(i.substr(0xDC)); }},
        {"raw hard disk", true, [](const std::string& v) { return asDisk(v); },
         [](const std::string& i) { return partitionOf(i); }},
        {"HDI, FAT32 partition", true,
         [](const std::string& v) {
             // Start 1 and length 262 fill cylinders 1 to 262; a shorter volume leaves zeros
             // behind it.
             return hdi(kFat32Disk, hardDisk(kFat32Disk, {{0x61, 1, 262, v}}));
         },
         [](const std::string& i) {
             // Skips the 4096-byte HDI header and cylinder 0. Start and length must match those in
             // wrap; a volume shorter than 262 cylinders comes back with its zero tail.
             return i.substr(4096 + kFat32Disk.cylinderBytes(), 262 * kFat32Disk.cylinderBytes());
         },
         true},
        {"raw FAT32 volume", false, [](const std::string& v) { return v; }, [](const std::string& i) { return i; },
         true},
    };
    return f;
}

}  // namespace vexa::test::img
