// The container formats of PC-98 disk images: each turns the image file into
// the disk's sectors in order, known by the file's content, never its name.
// Each format's reader has its own file in formats/, which lays out its header.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/image/block_device.h"

namespace vexa::image {

enum class DiskKind {
    Floppy,    // one volume from sector 0
    HardDisk,  // an IPL sector and a partition table in sector 1
    Either,    // a header that does not say (FDI/HDI): sector 0 decides
};

// A copy shares the sectors with the disk it was copied from: drives on
// several partitions of one disk read through the same device.
struct Disk {
    std::string format;                  // for messages and listings: "HDI", "D88", "NFD r1", ...
    std::shared_ptr<BlockDevice> bytes;  // the disk's sectors in order, from 0
    DiskKind kind = DiskKind::Floppy;
    // Physical geometry; sectorSize 0 on a raw hard disk, whose geometry is
    // probed from its partitions.
    std::uint32_t sectorSize = 0, sectors = 0, heads = 0, cylinders = 0;
    // A D88 file may hold several disks one after another: how many, and
    // which of them (from 1) this is.
    unsigned disks = 1, disk = 1;
    // The container's own write-protect flag (D88, NFD, FDD) is set.
    bool writeProtected = false;
    // The file is a FAT volume alone, with no container or disk around it.
    bool bareVolume = false;
};

// One disk of a D88 file as its own header gives it, whether or not its
// tracks add up.
struct DiskRecord {
    std::uint64_t offset = 0, size = 0;  // its bytes in the file, its header first
    std::string name;                    // the header's disk name, Shift-JIS, up to its NUL
    unsigned char media = 0;             // 0x00 2D, 0x10 2DD, 0x20 2HD, 0x30 1D, 0x40 1DD
};

// The disks of a D88 file one after another, in the order `disk` counts
// them below; empty when `file` is of another format.
std::vector<DiskRecord> diskRecords(BlockDevice& file);

// The disk inside `file` (the `disk`-th of a file of several disks, the
// first when 0); nullopt, with `error` set, when the content is no known
// container or a container that does not add up.
std::optional<Disk> openContainer(BlockDevice& file, std::string& error, unsigned disk = 0);

// Each reader alone, for the table of openContainer, tests and fuzzing:
// nullopt when the content is not of that format (`error` empty) or is of it
// but broken (`error` set). `disk` as openContainer takes it: a format of
// one disk per file leaves it to the partition that openImage picks.
std::optional<Disk> openAnex86(BlockDevice& file, std::string& error, unsigned disk = 0);
std::optional<Disk> openNhd(BlockDevice& file, std::string& error, unsigned disk = 0);
std::optional<Disk> openVirtual98(BlockDevice& file, std::string& error, unsigned disk = 0);
std::optional<Disk> openD88(BlockDevice& file, std::string& error, unsigned disk = 0);
std::optional<Disk> openFdd(BlockDevice& file, std::string& error, unsigned disk = 0);
std::optional<Disk> openNfd(BlockDevice& file, std::string& error, unsigned disk = 0);
std::optional<Disk> openRawFloppy(BlockDevice& file, std::string& error, unsigned disk = 0);
std::optional<Disk> openRawHardDisk(BlockDevice& file, std::string& error, unsigned disk = 0);
std::optional<Disk> openRawVolume(BlockDevice& file, std::string& error, unsigned disk = 0);

// The disks of a D88 file by their headers alone, whatever another reader
// makes of the file (diskRecords asks those before D88 first).
std::vector<DiskRecord> d88Records(BlockDevice& file);
// The `disk`-th (from 1) of the D88 file's disks `records`, as openD88 opens
// it, without reading the other disks' headers again.
std::optional<Disk> openD88Disk(BlockDevice& file, const std::vector<DiskRecord>& records, unsigned disk,
                                std::string& error);

}  // namespace vexa::image
