#include "machine/dos/image/volume_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/fat_directory.h"
#include "machine/dos/image/little_endian.h"

namespace vexa::image {

namespace {

constexpr std::uint32_t kHeaderBytes = 4096;  // Anex86's usual header
constexpr std::uint32_t kMaxFat16Clusters = 65524, kMinFat16Clusters = 4085;

unsigned char* at(std::string& s, std::size_t offset) { return reinterpret_cast<unsigned char*>(&s[offset]); }

// The 32-byte Anex86 header: 0, type, header size, data size, sector size,
// sectors, heads, cylinders.
void anex86Header(std::string& file, std::uint32_t type, std::uint32_t sectorSize, std::uint32_t sectors,
                  std::uint32_t heads, std::uint32_t cylinders) {
    unsigned char* h = at(file, 0);
    put32(h + 4, type);
    put32(h + 8, kHeaderBytes);
    put32(h + 12, static_cast<std::uint32_t>(file.size() - kHeaderBytes));
    put32(h + 16, sectorSize);
    put32(h + 20, sectors);
    put32(h + 24, heads);
    put32(h + 28, cylinders);
}

}  // namespace

std::string formatVolume(std::uint32_t sectorSize, std::uint32_t sectors, std::uint32_t rootEntries, std::uint8_t media,
                         std::uint32_t sectorsPerTrack, std::uint32_t heads, std::uint32_t hiddenSectors,
                         const char* label) {
    const std::uint32_t rootSectors = (rootEntries * 32 + sectorSize - 1) / sectorSize;
    // The smallest cluster that keeps a FAT16 within its count; a volume too
    // small for FAT16 is FAT12 with clusters of one sector.
    std::uint32_t perCluster = 1, fatSectors = 0, clusters = 0;
    int bits = 16;
    for (;;) {
        // FAT size and cluster count settle in a step or two.
        fatSectors = 1;
        for (int round = 0; round < 4; ++round) {
            clusters = (sectors - 1 - 2 * fatSectors - rootSectors) / perCluster;
            fatSectors = ((clusters + 2) * bits / 8 + sectorSize - 1) / sectorSize;
        }
        clusters = (sectors - 1 - 2 * fatSectors - rootSectors) / perCluster;
        if (bits == 16 && clusters < kMinFat16Clusters) {
            bits = 12;
            continue;
        }
        if (bits == 16 && clusters > kMaxFat16Clusters && perCluster < 64) {
            perCluster *= 2;
            continue;
        }
        break;
    }
    std::string v(static_cast<std::size_t>(sectors) * sectorSize, '\0');
    unsigned char* b = at(v, 0);
    const unsigned char jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(b + BootField::Jump, jump, 3);
    std::memcpy(b + BootField::OemName, "VEXA 1.0", 8);
    put16(b + BootField::SectorSize, sectorSize);
    b[BootField::ClusterSectors] = static_cast<unsigned char>(perCluster);
    put16(b + BootField::ReservedSectors, 1);
    b[BootField::Fats] = 2;
    put16(b + BootField::RootEntries, rootEntries);
    if (sectors < 0x10000) put16(b + BootField::TotalSectors16, sectors);
    else put32(b + BootField::TotalSectors32, sectors);
    b[BootField::Media] = media;
    put16(b + BootField::FatSectors16, fatSectors);
    put16(b + BootField::TrackSectors, sectorsPerTrack);
    put16(b + BootField::Heads, heads);
    put32(b + BootField::HiddenSectors, hiddenSectors);
    // The extended boot record: its label and its kind, for the tools that read them.
    b[Fat16Field::DriveNumber] = media == 0xF8 ? 0x80 : 0x00;
    b[Fat16Field::Signature] = kExtendedBoot;
    put32(b + Fat16Field::Serial, 0x56455841);  // the volume's serial number
    char name[12];
    std::snprintf(name, sizeof name, "%-11.11s", label && *label ? label : "NO NAME");
    std::memcpy(b + Fat16Field::Label, name, 11);
    std::memcpy(b + Fat16Field::FileSystem, bits == 12 ? "FAT12   " : "FAT16   ", 8);
    b[BootField::Signature] = 0x55;
    b[BootField::Signature + 1] = 0xAA;
    for (int copy = 0; copy < 2; ++copy) {
        unsigned char* fat = at(v, (1 + static_cast<std::size_t>(copy) * fatSectors) * sectorSize);
        fat[0] = media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
        if (bits == 16) fat[3] = 0xFF;
    }
    if (label && *label) {
        // The root's label entry, as DOS writes it beside the boot record's.
        unsigned char* e = at(v, (1 + 2 * static_cast<std::size_t>(fatSectors)) * sectorSize);
        std::memcpy(e + DirectoryEntry::Name, name, 11);
        e[DirectoryEntry::Attributes] = DirectoryEntry::kLabel;
    }
    return v;
}

std::string newFloppyImage() {
    constexpr std::uint32_t kSectorSize = 1024, kSectors = 8, kHeads = 2, kCylinders = 77;
    std::string file(kHeaderBytes, '\0');
    file += formatVolume(kSectorSize, kSectors * kHeads * kCylinders, 192, 0xFE, kSectors, kHeads, 0, nullptr);
    anex86Header(file, 0x90, kSectorSize, kSectors, kHeads, kCylinders);
    return file;
}

std::string newHardDiskImage(int megabytes) {
    constexpr std::uint32_t kSectorSize = 512, kSectors = 17, kHeads = 8;
    constexpr std::uint32_t kCylinderBytes = kSectorSize * kSectors * kHeads;
    const auto wanted = static_cast<std::uint64_t>(std::clamp(megabytes, kMinHardDiskMegabytes, kMaxHardDiskMegabytes))
                        << 20;
    const auto cylinders = static_cast<std::uint32_t>((wanted + kCylinderBytes - 1) / kCylinderBytes);
    std::string file(kHeaderBytes + static_cast<std::size_t>(cylinders) * kCylinderBytes, '\0');
    anex86Header(file, 0, kSectorSize, kSectors, kHeads, cylinders);
    unsigned char* disk = at(file, kHeaderBytes);

    // The IPL: a jump over its signature into a loop, for this disk is not
    // bootable; the signature is what tells a hard disk from a floppy.
    const unsigned char ipl[] = {0xEB, 0x0A, 0x90, 0x90, 'I', 'P', 'L', '1'};
    std::memcpy(disk, ipl, sizeof ipl);
    disk[0x0C] = 0xEB;
    disk[0x0D] = 0xFE;
    disk[510] = 0x55;
    disk[511] = 0xAA;

    // The partition table in the second sector: one active FAT16 partition
    // from cylinder 1 to the last.
    unsigned char* e = disk + kSectorSize;
    e[0] = 0xA0;  // bootable, MS-DOS
    e[1] = 0xA1;  // active, FAT16
    put16(e + 10, 1);
    e[12] = kSectors - 1;
    e[13] = kHeads - 1;
    put16(e + 14, cylinders - 1);
    std::memcpy(e + 16, "MS-DOS          ", 16);

    constexpr std::uint32_t kLogical = 1024;
    const std::uint32_t volumeSectors = (cylinders - 1) * (kCylinderBytes / kLogical);
    const std::string volume =
        formatVolume(kLogical, volumeSectors, 512, 0xF8, kSectors, kHeads, kCylinderBytes / kLogical, nullptr);
    std::memcpy(disk + kCylinderBytes, volume.data(), volume.size());
    return file;
}

}  // namespace vexa::image
