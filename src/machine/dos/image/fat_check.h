// A FAT volume's disk check: every chain followed from the tree of folders,
// as a check disk program would, to say what is wrong before anything is
// written, or all that is wrong as a report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

namespace vexa::image {

struct BootRecord;
class DirectoryCache;
class Fat;

// One thing a disk check finds wrong.
struct VolumeFault {
    enum class Kind {
        TwoChains,      // a cluster in two chains, or a folder reached twice
        LeavesVolume,   // a chain that leaves the data area
        FreeCluster,    // a chain through a cluster the FAT calls free
        BadCluster,     // a chain through a cluster the FAT marks bad
        Loop,           // a chain that comes back into itself
        NoCluster,      // a folder without a cluster of its own
        SizePastChain,  // a file's size longer than its chain
        Unreadable,     // a folder that cannot be read
        FatsDiffer,     // the FAT copies are not alike
    };
    Kind kind;
    std::uint32_t cluster = 0;  // where it was met; 0 when at none
    // The files and folders it concerns, from the root ("\\SUB\\A.TXT"; the
    // FAT32 root's own chain "\\"): for two chains, the one that held the
    // cluster first.
    std::vector<Bytes> files;
    Bytes text;  // in the user's words, as a refused write says it
};

// All a disk check finds: the faults, and what is no damage but tells of an
// interrupted write (clusters taken in the FAT but in no chain, files whose
// chain is longer than their size needs).
struct VolumeReport {
    std::vector<VolumeFault> faults;
    // Counted only on a volume without faults, whose every chain was followed.
    std::uint32_t lostClusters = 0;
    std::vector<Bytes> longChains;
};

// What a disk check would find wrong with the volume of `boot`, its FAT
// `fat` and its folders read through `directories`, in the user's words;
// empty when it is sound. `buffer` is what its folders are read into, kept
// from one check to the next.
std::string checkVolume(const BootRecord& boot, Fat& fat, DirectoryCache& directories, std::string& buffer);

// Everything the check finds, as far as the tree can be followed: each chain
// to its first fault, each folder whose own chain is sound read; with the
// FAT copies compared when the volume keeps them alike. `fat` is held whole.
VolumeReport reportVolume(const BootRecord& boot, Fat& fat, DirectoryCache& directories, std::string& buffer);

}  // namespace vexa::image
