/*
 * Turns the opening bytes of a FAT volume into the byte layout the layers above work from: where
 * the FATs, the root directory and the clusters start, and how many clusters there are. The fields
 * are read raw, then tested in an order that matters, since later steps divide by or subtract what
 * earlier ones have passed. The first test to fail ends the reading with its reason in `error`.
 * The FSInfo test stands apart and looks only at the bytes it is given.
 */
#include "machine/dos/image/boot_record.h"

#include "machine/dos/image/block_device.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

// Clearing the lowest set bit leaves nothing only when one bit was set: 8 & 7 is 0, 6 & 5 is 4.
// Zero would pass that test, so it is ruled out first.
bool powerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

std::optional<BootRecord> readBootRecord(BlockDevice& volume, std::string& error) {
    unsigned char b[64];
    if (volume.size() < 512 || !volume.read(0, b, sizeof b)) {
        error = "no boot record (the volume is too short)";
        return std::nullopt;
    }
    BootRecord r;
    r.sectorSize = u16(b + BootField::SectorSize);
    r.clusterSectors = b[BootField::ClusterSectors];
    r.reserved = u16(b + BootField::ReservedSectors);
    r.fats = b[BootField::Fats];
    r.rootEntries = u16(b + BootField::RootEntries);
    const std::uint32_t total16 = u16(b + BootField::TotalSectors16);
    // The 32-bit count is looked at only when the 16-bit one is 0.
    r.totalSectors = total16 ? total16 : u32(b + BootField::TotalSectors32);
    r.fatSectors = u16(b + BootField::FatSectors16);
    auto bad = [&](const char* what) {
        error = std::string("boot record does not add up (") + what + ")";
        return std::nullopt;
    };
    // Has to come before the root directory's size is worked out, which divides by the sector
    // size.
    if (r.sectorSize < 256 || r.sectorSize > 2048 || !powerOfTwo(r.sectorSize)) return bad("bytes per sector");
    if (!powerOfTwo(r.clusterSectors) || r.clusterSectors > 128) return bad("sectors per cluster");
    if (r.reserved == 0) return bad("reserved sectors");
    if (r.fats == 0 || r.fats > 2) return bad("number of FATs");
    // FAT32 is told by its boot record's fields, as DOS tells it: no FAT16
    // FAT size and no fixed root, whatever the number of clusters.
    const bool fat32 = r.fatSectors == 0 && r.rootEntries == 0 && u32(b + Fat32Field::FatSectors) != 0;
    auto bad32 = [&](const char* what) {
        error = std::string("FAT32 boot record does not add up (") + what + ")";
        return std::nullopt;
    };
    if (fat32) {
        r.fatSectors = u32(b + Fat32Field::FatSectors);
        const std::uint32_t flags = u16(b + Fat32Field::Flags);
        r.mirrored = !(flags & kUnmirrored);
        // The low four bits count only when mirroring is off: flags 0x81 choose FAT 1, which the
        // next line accepts only if there are two FATs.
        r.activeFat = r.mirrored ? 0 : flags & 0x0F;
        if (r.activeFat >= r.fats) return bad32("active FAT");
        if (u16(b + Fat32Field::Version) != 0) return bad32("version");
        r.rootCluster = u32(b + Fat32Field::RootCluster);
        r.fsInfoSector = u16(b + Fat32Field::FsInfoSector);
        // An FSInfo sector outside the reserved area is taken as none instead of failing the
        // volume.
        if (r.fsInfoSector == 0xFFFF || r.fsInfoSector >= r.reserved) r.fsInfoSector = 0;
    } else if (r.fatSectors == 0) {
        return bad("sectors per FAT");
    }
    if (!fat32 && r.rootEntries == 0) return bad("root directory entries");
    // Rounded up to whole sectors: 192 entries of 32 bytes fill 6 sectors of 1024. FAT32's 0
    // entries give 0.
    const std::uint64_t rootSectors =
        (static_cast<std::uint64_t>(r.rootEntries) * 32 + r.sectorSize - 1) / r.sectorSize;
    const std::uint64_t dataSector = r.reserved + static_cast<std::uint64_t>(r.fats) * r.fatSectors + rootSectors;
    // Keeps the unsigned subtraction below from wrapping.
    if (r.totalSectors <= dataSector) return bad("total sectors");
    if (static_cast<std::uint64_t>(r.totalSectors) * r.sectorSize > volume.size())
        return bad("the volume is larger than its partition or disk");
    // Sectors left over at the end that do not fill a cluster are dropped.
    const std::uint64_t clusters = (r.totalSectors - dataSector) / r.clusterSectors;
    if (clusters == 0) return bad("no data clusters");
    if (!fat32 && clusters >= 65525) return bad("more clusters than FAT16 numbers");
    if (clusters >= 0x0FFFFFF5) return bad32("more clusters than FAT32 numbers");
    r.clusters = static_cast<std::uint32_t>(clusters);
    // The cluster count alone parts FAT12 from FAT16: 1232 sectors with data from sector 11, one
    // sector per cluster, make 1221 clusters, so FAT12.
    r.fatBits = fat32 ? 32 : clusters < 4085 ? 12 : 16;
    // valid() compares with `clusters`, so this must follow its assignment.
    if (fat32 && !r.valid(r.rootCluster)) return bad32("root directory cluster");
    r.fatStart = static_cast<std::uint64_t>(r.reserved) * r.sectorSize;
    r.fatBytes = static_cast<std::uint64_t>(r.fatSectors) * r.sectorSize;
    // Entries 0 and 1 stand for no cluster, hence the 2 added: 1221 clusters need 1223 entries,
    // and a FAT of 2048 bytes has 1365 of 12 bits.
    if (r.fatBytes * 8 / static_cast<std::uint64_t>(r.fatBits) < clusters + 2)
        return bad("the FAT is too small for its clusters");
    // On FAT32, with no fixed root, this equals `dataStart`.
    r.rootStart = r.fatStart + r.fats * r.fatBytes;
    r.dataStart = dataSector * r.sectorSize;
    r.clusterBytes = static_cast<std::uint64_t>(r.clusterSectors) * r.sectorSize;
    return r;
}

bool isFsInfo(const unsigned char* sector) {
    return u32(sector + FsInfoField::LeadSignature) == kFsInfoLead &&
           u32(sector + FsInfoField::StructSignature) == kFsInfoStruct &&
           u32(sector + FsInfoField::TrailSignature) == kFsInfoTrail;
}

}  // namespace vexa::image
