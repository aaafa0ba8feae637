// Where on a drive the program's data lie: the folders that hold both of its
// data files, so that a host can offer one as the command tail.
#pragma once

#include <vector>

#include "machine/dos/drive.h"

namespace vexa {

// The folders of `drive` that hold both vexa.ini and vexa.PAL (names as DOS
// matches them), as DOS paths on drive `letter` ("A:\ZORVIK", "A:\" for the
// root), shallowest first and in each folder's order. At most `depth` folders
// deep, and at most `most` folders looked into, each folder and each piece
// of what holds it searched once, so that a huge or looping tree costs little.
std::vector<Bytes> findDataFolders(Drive& drive, char letter, int depth = 4, int most = 4096);

}  // namespace vexa
