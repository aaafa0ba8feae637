#include "machine/dos/image/container.h"

#include "machine/dos/image/archive_kind.h"

namespace vexa::image {

namespace {

// The order of trial: magic strings first, then the self-describing
// headers, then sizes and what the bytes hold.
using Reader = std::optional<Disk> (*)(BlockDevice&, std::string&, unsigned);
constexpr Reader kReaders[] = {openNhd,    openNfd,       openVirtual98,   openFdd,      openD88,
                               openAnex86, openRawFloppy, openRawHardDisk, openRawVolume};

}  // namespace

std::optional<Disk> openContainer(BlockDevice& file, std::string& error, unsigned disk) {
    for (Reader reader : kReaders) {
        error.clear();
        if (auto d = reader(file, error, disk)) return d;
        if (!error.empty()) return std::nullopt;
    }
    if (const std::string archive = archiveKind(file); !archive.empty()) {
        error = (archive == "LZH" ? "an " : "a ") + archive +
                " archive, not a disk image: unpack it first and give the image inside";
        return std::nullopt;
    }
    error = "not a disk image of a known format (FDI, HDI, NHD, HDD, FDD, NFD, D88, raw disk or volume)";
    return std::nullopt;
}

std::vector<DiskRecord> diskRecords(BlockDevice& file) {
    // A file that a reader before D88 claims, sound or not, is never D88.
    for (Reader reader : kReaders) {
        if (reader == openD88) return d88Records(file);
        std::string error;
        if (reader(file, error, 0) || !error.empty()) return {};
    }
    return {};
}

}  // namespace vexa::image
