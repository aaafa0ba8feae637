// The boot record of a FAT volume and FAT32's FSInfo sector: their fields by
// name where they lie on the disk, and the layout a volume derives from them.
// FAT12 and FAT16 keep their extended boot record where FAT32 keeps fields of
// its own, so each has its names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vexa::image {

class BlockDevice;

// The BIOS parameter block, alike on FAT12, FAT16 and FAT32: where each field starts.
struct BootField {
    enum : std::size_t {
        Jump = 0x00,     // 3 bytes
        OemName = 0x03,  // 8 bytes
        SectorSize = 0x0B,
        ClusterSectors = 0x0D,
        ReservedSectors = 0x0E,
        Fats = 0x10,
        RootEntries = 0x11,     // 0 on FAT32
        TotalSectors16 = 0x13,  // 0 when TotalSectors32 holds the count
        Media = 0x15,
        FatSectors16 = 0x16,  // 0 on FAT32
        TrackSectors = 0x18,
        Heads = 0x1A,
        HiddenSectors = 0x1C,
        TotalSectors32 = 0x20,
        Signature = 510,  // 0x55, 0xAA
    };
};

// FAT12 and FAT16's extended boot record, after the parameter block.
struct Fat16Field {
    enum : std::size_t {
        DriveNumber = 0x24,
        Signature = 0x26,  // kExtendedBoot when the fields after it are there
        Serial = 0x27,
        Label = 0x2B,       // 11 bytes, blank-padded
        FileSystem = 0x36,  // 8 bytes, "FAT12   " or "FAT16   "
    };
};

// FAT32's fields after the parameter block.
struct Fat32Field {
    enum : std::size_t {
        FatSectors = 0x24,
        Flags = 0x28,    // kUnmirrored, and the active FAT in the low four bits
        Version = 0x2A,  // 0
        RootCluster = 0x2C,
        FsInfoSector = 0x30,  // 0 or 0xFFFF when none
        BackupBoot = 0x32,
        DriveNumber = 0x40,
        Signature = 0x42,  // kExtendedBoot when the fields after it are there
        Serial = 0x43,
        Label = 0x47,       // 11 bytes, blank-padded
        FileSystem = 0x52,  // 8 bytes, "FAT32   "
    };
};

// FAT32's FSInfo sector.
struct FsInfoField {
    enum : std::size_t {
        LeadSignature = 0,
        StructSignature = 484,
        FreeCount = 488,  // 0xFFFFFFFF: unknown
        NextFree = 492,   // where a search for a free cluster may start; 0xFFFFFFFF: unknown
        TrailSignature = 508,
    };
};

inline constexpr std::uint8_t kExtendedBoot = 0x29;
inline constexpr std::uint32_t kUnmirrored = 0x80;
inline constexpr std::uint32_t kFsInfoLead = 0x41615252, kFsInfoStruct = 0x61417272, kFsInfoTrail = 0xAA550000;

struct BootRecord {
    std::uint32_t sectorSize = 0, clusterSectors = 0, reserved = 0, fats = 0, rootEntries = 0;
    std::uint32_t totalSectors = 0, fatSectors = 0;
    // Derived, in bytes from the volume's start.
    std::uint64_t fatStart = 0, fatBytes = 0, rootStart = 0, dataStart = 0, clusterBytes = 0;
    std::uint32_t clusters = 0;  // data clusters, numbered from 2
    int fatBits = 0;             // 12, 16 or 32
    // FAT32: the root directory's first cluster, the FSInfo sector (0 when
    // none), and the one FAT in use when the FATs are not mirrored.
    std::uint32_t rootCluster = 0, fsInfoSector = 0, activeFat = 0;
    bool mirrored = true;
    bool operator==(const BootRecord&) const = default;

    // Whether `cluster` is one of the data area's.
    bool valid(std::uint32_t cluster) const { return cluster >= 2 && cluster < clusters + 2; }
    // The volume byte where data cluster `cluster` starts.
    std::uint64_t clusterAt(std::uint32_t cluster) const {
        return dataStart + static_cast<std::uint64_t>(cluster - 2) * clusterBytes;
    }
};

// The boot record at the start of `volume`; nullopt, with `error` saying
// what is wrong, when it is no FAT12, FAT16 or FAT32 boot record that adds up.
std::optional<BootRecord> readBootRecord(BlockDevice& volume, std::string& error);

// Whether the 512 bytes at `sector` are an FSInfo sector (its three signatures).
bool isFsInfo(const unsigned char* sector);

}  // namespace vexa::image
