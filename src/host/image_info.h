// `vexa image info`: what an image holds, as a person or a script reads it:
// its format, geometry, partitions or disks, and each FAT volume with the
// data folders in it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vexa {

// The report of the command's words `args` (`info` first) on `out`; 0, or 1
// with the line that says why in `failure`.
int imageInfo(const std::vector<std::string>& args, std::ostream& out, std::string& failure);

}  // namespace vexa
