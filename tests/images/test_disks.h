// The hard disks the image tests put their volumes on: a FAT16 partition
// of kDisk, a FAT32 one of kFat32Disk.
#pragma once

#include <string>

#include "images/hard_disk_writer.h"
#include "images/mtools.h"

namespace vexa::test::img {

// The FAT16 partition volume of 64 cylinders from cylinder 1 of kDisk.
inline const Geometry kDisk{512, 17, 8, 70};
inline std::string hardDiskVolume(const fs::path& scratch) {
    return mkfs(scratch, 64 * kDisk.cylinderBytes(), "-F 16 -S 1024 -s 1 -R 1 -f 2 -r 512 -M 0xF8");
}
// FAT32 as Windows on PC-98 makes it, as small as mtools still takes for
// FAT32 (it goes by the number of clusters): 262 cylinders from cylinder 1
// of a disk of 512-byte sectors, 32 a track, 8 heads.
inline const Geometry kFat32Disk{512, 32, 8, 264};
inline std::string fat32Volume(const fs::path& scratch) {
    return mkfs(scratch, 262 * kFat32Disk.cylinderBytes(), "-F 32 -S 512 -s 1 -R 32 -f 2 -M 0xF8");
}

// The FAT16 volume as kDisk's one partition, and back out of the disk.
inline std::string partitionOf(const std::string& disk) {
    std::string d = disk;
    d.resize(kDisk.bytes(), '\0');
    return d.substr(kDisk.cylinderBytes(), 64 * kDisk.cylinderBytes());
}
inline std::string asDisk(const std::string& volume) { return hardDisk(kDisk, {{0x21, 1, 64, volume}}); }

}  // namespace vexa::test::img
