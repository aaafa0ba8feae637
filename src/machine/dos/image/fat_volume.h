// A FAT12/FAT16 volume of PC-98 DOS on a block device: its directories,
// 8.3 Shift-JIS names, files read a cluster at a time, and one file replaced or created
// so that a crash at any moment leaves the old file or the whole new one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/dos_names.h"
#include "machine/dos/drive.h"
#include "machine/dos/image/block_device.h"

namespace vexa::image {

struct BootRecord {
    std::uint32_t sectorSize = 0, clusterSectors = 0, reserved = 0, fats = 0, rootEntries = 0;
    std::uint32_t totalSectors = 0, fatSectors = 0;
    // Derived, in bytes from the volume's start.
    std::uint64_t fatStart = 0, fatBytes = 0, rootStart = 0, dataStart = 0, clusterBytes = 0;
    std::uint32_t clusters = 0;  // data clusters, numbered from 2
    int fatBits = 0;             // 12 or 16
    bool operator==(const BootRecord&) const = default;
};

// The boot record at the start of `volume`; nullopt, with `error` saying
// what is wrong, when it is no FAT12/FAT16 boot record that adds up.
std::optional<BootRecord> readBootRecord(BlockDevice& volume, std::string& error);

class FatVolume {
public:
    // nullptr, with `error`, when the boot record does not add up.
    static std::unique_ptr<FatVolume> open(BlockDevice& volume, std::string& error);

    struct Found {
        EntryKind kind = EntryKind::Missing;
        Bytes name;                 // as the directory holds it, "NAME.EXT"
        std::uint64_t entryAt = 0;  // the entry's byte in the volume; 0 for the root
        std::uint8_t attributes = 0;
        std::uint32_t firstCluster = 0, size = 0;
    };
    // What `path` names; kind Missing when nothing (or the medium fails).
    Found find(const DrivePath& path);
    // The clusters that hold a file `find` gave, in order, as many as its
    // size needs; nullopt when its chain is too short for its size.
    std::optional<std::vector<std::uint32_t>> clustersOf(const Found& file);
    // `n` bytes at `offset` of a data cluster, at most to the cluster's end.
    bool readCluster(std::uint32_t cluster, std::uint64_t offset, char* data, std::size_t n);
    // The whole content of a file `find` gave; nullopt when it cannot be read.
    std::optional<std::string> read(const Found& file);
    // Makes the file at `path` hold `content`, in the crash-safe order,
    // dated `time`/`date` (DOS format). Changes nothing unless it copies.
    // `stop`, asked before each step up to the commit, abandons the copy
    // when true: the new chain, if written, is taken out of the FATs again
    // and only free clusters have changed.
    ReplaceOutcome replace(const DrivePath& path, const std::string& content, std::uint16_t time, std::uint16_t date,
                           const std::function<bool()>& stop = {});

    const BootRecord& bootRecord() const { return boot_; }

private:
    FatVolume(BlockDevice& volume, const BootRecord& boot) : dev_(volume), boot_(boot) {}
    struct Slot {
        std::uint64_t at;
        unsigned char bytes[32];
    };
    bool loadFat(int copy, std::string& fat);
    std::uint32_t entry(const std::string& fat, std::uint32_t cluster) const;
    void setEntry(std::string& fat, std::uint32_t cluster, std::uint32_t value) const;
    std::uint32_t endOfChain() const { return boot_.fatBits == 12 ? 0xFFF : 0xFFFF; }
    bool valid(std::uint32_t cluster) const { return cluster >= 2 && cluster < boot_.clusters + 2; }
    // The clusters of a chain, stopping at its end, a loop or a bad link.
    std::vector<std::uint32_t> chain(const std::string& fat, std::uint32_t first) const;
    std::uint64_t clusterAt(std::uint32_t cluster) const {
        return boot_.dataStart + static_cast<std::uint64_t>(cluster - 2) * boot_.clusterBytes;
    }
    // Every slot of a directory (0 = root), the end marker's and those after
    // it included; nullopt on a read failure.
    std::optional<std::vector<Slot>> slots(const std::string& fat, std::uint32_t dirCluster);
    Found walk(const std::string& fat, const DrivePath& path, std::size_t count);
    bool writeFatChanges(const std::string& before, const std::string& after);

    BlockDevice& dev_;
    BootRecord boot_;
};

}  // namespace vexa::image
