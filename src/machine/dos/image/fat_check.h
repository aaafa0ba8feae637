// A FAT volume's disk check: every chain followed from the tree of folders,
// as a check disk program would, to say what is wrong before anything is
// written.
#pragma once

#include <string>

namespace vexa::image {

struct BootRecord;
class DirectoryCache;
class Fat;

// What a disk check would find wrong with the volume of `boot`, its FAT
// `fat` and its folders read through `directories`, in the user's words;
// empty when it is sound. `buffer` is what its folders are read into, kept
// from one check to the next.
std::string checkVolume(const BootRecord& boot, Fat& fat, DirectoryCache& directories, std::string& buffer);

}  // namespace vexa::image
