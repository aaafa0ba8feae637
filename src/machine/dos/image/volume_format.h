// Empty disk images, formatted as PC-98 MS-DOS formats them: an Anex86 FDI
// of a 2HD floppy, and an Anex86 HDI of a hard disk with its IPL sector, its
// partition table and one FAT16 partition.
#pragma once

#include <cstdint>
#include <string>

namespace vexa::image {

// The bytes of an FDI file of an empty 2HD floppy: 77 cylinders, 2 heads, 8
// sectors of 1024 bytes, a FAT12 volume of 1232 sectors.
std::string newFloppyImage();

// The hard disk's sizes `newHardDiskImage` takes, in megabytes.
inline constexpr int kMinHardDiskMegabytes = 5;
inline constexpr int kMaxHardDiskMegabytes = 512;

// The bytes of an HDI file of an empty hard disk of about `megabytes` MiB
// (512-byte sectors, 17 a track, 8 heads): the IPL in cylinder 0, the
// partition table in its second sector, and one FAT16 partition (system id
// 0x21, active) from cylinder 1 to the last, with 1024-byte logical sectors.
std::string newHardDiskImage(int megabytes);

// A FAT volume of `sectors` logical sectors of `sectorSize` bytes, empty: the
// boot record, both FATs and the root directory; FAT16 unless it has too few
// clusters for one (then FAT12, as DOS would make it).
std::string formatVolume(std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t rootEntries, std::uint8_t media,
                         std::uint32_t sectorsPerTrack, std::uint32_t heads, std::uint32_t hiddenSectors,
                         const char* label);

}  // namespace vexa::image
