// Where the program's data folder could be: the folders of a drive that hold
// both of its files. The image tool lists them, and the browser page fills
// its data-folder box with the first.
#pragma once

#include <cstddef>
#include <vector>

#include "machine/dos/drive.h"
#include "platform.h"

namespace vexa {

// The folders of `drive` holding both vexa.ini and vexa.PAL (names as DOS
// matches them), as DOS paths on drive `letter` ("A:\ZORVIK"), the root
// first, then level by level, each level in the drive's own order; at most
// `limit` of them, searched at most `depth` levels down.
std::vector<Bytes> findDataFolders(Drive& drive, char letter, int depth = 8, std::size_t limit = 64);

}  // namespace vexa
