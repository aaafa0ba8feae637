#include "machine/dos/image/partition_choice.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "machine/dos/image/boot_record.h"
#include "machine/dos/image/partition_table.h"

namespace vexa::image {

namespace {

Extent extentOf(const Partition& p, const std::vector<Partition>& table, std::uint64_t diskSize) {
    Extent e{p.start, p.end > p.start && p.end <= diskSize ? p.end : diskSize, 0};
    for (const Partition& q : table)
        if (q.slot != p.slot && q.start >= p.start && q.start < e.end) e.end = q.start, e.cutBy = q.slot;
    return e;
}

bool addsUp(BlockDevice& disk, const Extent& e, std::string& error) {
    if (e.start >= disk.size() || e.end <= e.start) {
        error = "no boot record (the partition is empty)";
        return false;
    }
    WindowDevice w(disk, e.start, e.end - e.start);
    return readBootRecord(w, error).has_value();
}

// The first usual PC-98 geometry (of `sectorSizes`) at which every FAT
// partition starts with a boot record that adds up and whose volume fits
// inside the partition's extent; failing that, with `fitting` false, the
// first at which each starts with one whatever its size (so that the
// refusal can say what does not fit). A raw hard disk says nothing of its own.
bool probeGeometry(Disk& disk, std::initializer_list<std::uint32_t> sectorSizes, bool fitting) {
    static constexpr std::uint32_t kGeometries[][2] = {{8, 17}, {8, 32}, {8, 33}, {4, 33}, {16, 63}};
    for (std::uint32_t sectorSize : sectorSizes)
        for (auto [heads, sectors] : kGeometries) {
            const auto table = readPartitionTable(*disk.bytes, sectorSize, heads, sectors);
            if (!table) continue;
            bool any = false, all = true;
            std::string ignored;
            for (const Partition& p : *table) {
                if (!p.fat()) continue;
                any = true;
                Extent e = extentOf(p, *table, disk.bytes->size());
                if (!fitting) e.end = disk.bytes->size();
                all = all && addsUp(*disk.bytes, e, ignored);
            }
            if (any && all) {
                disk.sectorSize = sectorSize;
                disk.heads = heads;
                disk.sectors = sectors;
                disk.cylinders = static_cast<std::uint32_t>(disk.bytes->size() / (sectorSize * heads * sectors));
                return true;
            }
        }
    return false;
}

// A raw hard disk's geometry, which its header cannot give, from its partitions.
bool settleGeometry(Disk& disk, std::string& error) {
    if (disk.sectorSize != 0 || probeGeometry(disk, {512, 256}, true) || probeGeometry(disk, {512, 256}, false))
        return true;
    error = "raw hard disk without a FAT partition at any usual geometry";
    return false;
}

std::optional<std::vector<Partition>> tableOf(const Disk& disk, std::string& error) {
    auto table = readPartitionTable(*disk.bytes, disk.sectorSize, disk.heads, disk.sectors);
    if (!table) error = disk.format + " image without a readable partition table";
    return table;
}

// The slot of a FAT partition before `p` whose volume, as its boot record
// gives it, runs past `p`'s start (a write there would land in `p`), or 0.
int overrunBy(const Disk& disk, const std::vector<Partition>& table, const Partition& p) {
    for (const Partition& q : table) {
        if (!q.fat() || q.start >= p.start) continue;
        WindowDevice rest(*disk.bytes, q.start, disk.bytes->size() - q.start);
        std::string ignored;
        const auto boot = readBootRecord(rest, ignored);
        if (boot && q.start + std::uint64_t{boot->totalSectors} * boot->sectorSize > p.start) return q.slot;
    }
    return 0;
}

// The extent of the `wanted`-th FAT partition of the table as `disk`'s
// geometry reads it.
std::optional<Extent> pick(const Disk& disk, int wanted, std::string& error) {
    const auto table = tableOf(disk, error);
    if (!table) return std::nullopt;
    const std::uint64_t size = disk.bytes->size();
    int seen = 0;
    std::string others;
    for (const Partition& p : *table) {
        if (!p.fat()) {
            others += (others.empty() ? "" : ", ") + ("partition " + std::to_string(p.slot) + " is " + p.kind());
            continue;
        }
        if (++seen == wanted) {
            if (p.start >= size) {
                error = "partition " + std::to_string(wanted) + " starts past the end of the disk";
                return std::nullopt;
            }
            if (const int into = overrunBy(disk, *table, p)) {
                error = "partition " + std::to_string(wanted) + ": the volume of partition " + std::to_string(into) +
                        " runs into it (each partition ends where the next one starts)";
                return std::nullopt;
            }
            return extentOf(p, *table, size);
        }
    }
    error = "no FAT partition " + std::to_string(wanted) + " (the table holds " + std::to_string(seen) +
            (seen == 1 ? " FAT partition" : " FAT partitions") + (others.empty() ? "" : "; " + others) + ")";
    return std::nullopt;
}

// Why the volume at `e` is refused: the next partition's start cuts it short,
// or what its boot record says.
std::string refusal(BlockDevice& disk, const Extent& e, const std::string& why) {
    Extent whole = e;
    whole.end = disk.size();
    std::string ignored;
    if (e.cutBy && addsUp(disk, whole, ignored))
        return "its volume runs into partition " + std::to_string(e.cutBy) +
               " (each partition ends where the next one starts)";
    return why;
}

std::optional<Extent> choosePartition(Disk& disk, int wanted, std::string& error) {
    const bool probed = disk.sectorSize == 0;
    if (!settleGeometry(disk, error)) return std::nullopt;
    const auto chosen = pick(disk, wanted, error);
    if (!chosen) return std::nullopt;
    std::string why;
    if (probed || addsUp(*disk.bytes, *chosen, why)) return chosen;
    // Some emulators write a header whose geometry is not the one the
    // table was made in: the usual ones are tried before giving up.
    const std::uint32_t heads = disk.heads, sectors = disk.sectors;
    if (probeGeometry(disk, {disk.sectorSize}, true)) return pick(disk, wanted, error);
    why = refusal(*disk.bytes, *chosen, why);
    if (!chosen->cutBy)
        why = "no FAT volume where the partition table puts it, in the header's geometry (" + std::to_string(heads) +
              " heads, " + std::to_string(sectors) +
              " sectors a track) or any usual one: the header and the table disagree, or the volume is damaged (" +
              why + ")";
    error = "partition " + std::to_string(wanted) + ": " + why;
    return std::nullopt;
}

}  // namespace

bool holdsFloppy(const Disk& disk) {
    return disk.kind == DiskKind::Floppy || (disk.kind == DiskKind::Either && !hasIpl(*disk.bytes));
}

int fatPartitionCount(const Disk& disk) {
    Disk settled = disk;
    std::string ignored;
    if (!settleGeometry(settled, ignored)) return 0;
    const auto table = tableOf(settled, ignored);
    if (!table) return 0;
    return static_cast<int>(std::count_if(table->begin(), table->end(), [](const Partition& p) { return p.fat(); }));
}

std::optional<Extent> chooseVolume(Disk& disk, int partition, std::string& error) {
    if (!holdsFloppy(disk)) return choosePartition(disk, partition == 0 ? 1 : partition, error);
    if (partition > 1 && disk.disks == 1) {
        error = disk.format + " floppy image has one volume: no partition " + std::to_string(partition);
        return std::nullopt;
    }
    return Extent{0, disk.bytes->size(), 0};
}

std::string volumeRefusal(const Disk& disk, const Extent& e, int partition, const std::string& why) {
    // Of several disks, the one refused is named as the container names it.
    if (!holdsFloppy(disk))
        return "partition " + std::to_string(partition == 0 ? 1 : partition) + ": " + refusal(*disk.bytes, e, why);
    return disk.disks > 1 ? "disk " + std::to_string(disk.disk) + ": " + why : why;
}

}  // namespace vexa::image
