// `vexa image convert IN OUT [--to FORMAT]`: the disk of one image file
// written as a new file of another container, every sector kept, or
// refused with the first sector or field that would be lost.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vexa {

// Runs the command (`args` from "convert" on): 0 after a line on `out`
// saying what it wrote, 1 after one line on `err` saying why not, 2 for a
// command line it does not take.
int convertImage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vexa
