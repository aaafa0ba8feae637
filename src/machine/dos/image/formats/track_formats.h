// Each container format's side of disk_tracks.h: the disk its reader opens
// as tracks of sectors, and its writer. Beside each format's reader, in its
// file of formats/.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "machine/dos/image/block_device.h"
#include "machine/dos/image/disk_tracks.h"

namespace vexa::image {

// The formats that list their sectors: the disk of `file` that their
// readers open, or a D88 file's disk `disk` (from 1, 0 for all of them);
// nullopt, with `error`, as describeDisks says.
std::optional<std::vector<DiskTracks>> describeD88(std::shared_ptr<BlockDevice> file, unsigned disk,
                                                   std::string& error);
std::optional<DiskTracks> describeFdd(std::shared_ptr<BlockDevice> file, unsigned disk, std::string& error);
std::optional<DiskTracks> describeNfd(std::shared_ptr<BlockDevice> file, unsigned disk, std::string& error);

// The comment of an NHD's or an HDD's header, up to its NUL.
std::string nhdComment(BlockDevice& file);
std::string hddComment(BlockDevice& file);

// The writers, as DiskWriter says.
bool writeFdi(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);
bool writeD88(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);
bool writeFdd(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);
bool writeNfd(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);
bool writeHdm(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);
bool writeHdi(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);
bool writeNhd(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);
bool writeHdd(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);
bool writeRawHardDisk(const std::vector<DiskTracks>& disks, BlockDevice* out, Conversion& c);

}  // namespace vexa::image
