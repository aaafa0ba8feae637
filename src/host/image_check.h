// `vexa image check`: the disk check that runs before every write, as a
// report of all it finds, on an image opened only to be read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vexa {

// check IMAGE[@N] [--json]: the report on `out`; 0 when the volume is sound,
// 1 when it is damaged (said in `damaged`, the line for standard error).
// Throws ToolFailure when there is no volume to check.
int checkImage(const std::vector<std::string>& words, std::ostream& out, std::string& damaged);

}  // namespace vexa
