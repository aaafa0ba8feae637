// A volume whose folder loops back into itself, as a crafted image has it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images/files.h"
#include "images/mtools.h"
#include "images/test_disks.h"
#include "machine/dos/image/fat_volume.h"
#include "recording_device.h"

namespace vexa::test::img {

// A FAT16 volume whose folder LOOP holds `count` folders that lead back into
// LOOP: each to LOOP itself, or with `intoItsChain` the k-th to the k-th
// cluster of LOOP's chain, round and round; and a data folder ZZ beside it.
inline std::string loopingVolume(const fs::path& scratch, int count, bool intoItsChain) {
    const fs::path folder = scratch / "looping";
    fs::remove_all(folder);
    fs::create_directories(folder / "LOOP");
    writeFile(folder / "ZZ" / "VEXA.INI", "");
    writeFile(folder / "ZZ" / "VEXA.PAL", "");
    std::string v = holding(scratch, hardDiskVolume(scratch), folder);
    vexa::image::RecordingDevice device(v);
    std::string error;
    auto volume = vexa::image::FatVolume::open(device, error);
    const vexa::image::BootRecord boot = volume->bootRecord();
    const std::uint32_t loop = volume->find({"LOOP"}).firstCluster;
    auto entryOf = [&](std::uint32_t c) { return boot.fatStart + 2 * c; };
    auto link = [&](std::uint32_t c, std::uint32_t to) {
        for (std::uint32_t f = 0; f < boot.fats; ++f) put16(v, entryOf(c) + f * boot.fatBytes, to);
    };
    // The chain, long enough for `.`, `..`, the folders and an end marker.
    std::vector<std::uint32_t> chain{loop};
    for (std::uint32_t c = 2; (chain.size() * boot.clusterBytes) / 32 < static_cast<std::size_t>(count) + 3; ++c) {
        if (static_cast<unsigned char>(v[entryOf(c)]) != 0 || static_cast<unsigned char>(v[entryOf(c) + 1]) != 0)
            continue;
        link(chain.back(), c);
        link(c, 0xFFFF);
        v.replace(boot.clusterAt(c), boot.clusterBytes, std::string(boot.clusterBytes, '\0'));
        chain.push_back(c);
    }
    for (int k = 0; k < count; ++k) {
        const std::size_t i = static_cast<std::size_t>(k) + 2;
        std::string e = "D" + std::to_string(1000000 + k) + "   ";
        e += '\x10';
        e += std::string(20, '\0');
        put16(e, 26, intoItsChain ? chain[static_cast<std::size_t>(k) % chain.size()] : loop);
        v.replace(boot.clusterAt(chain[i * 32 / boot.clusterBytes]) + i * 32 % boot.clusterBytes, 32, e);
    }
    return v;
}

}  // namespace vexa::test::img
