// `vexa image COMMAND ...`: one drive (a disk image or a host folder) looked
// at and changed from the command line, through the same drive code, names
// and crash-safe replacement as the program's COPY.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vexa {

// Runs one command of the image tool (`args` after "image"); 0, or 1 after
// one line on `err`, or 2 for a command line it does not take.
int runImageTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vexa
