// What a data folder's settings need: the startup file and the two prepared
// ones they name, read as the program reads them, and which of them a drive
// lacks, so that a listing can say where a switch would fail.
#pragma once

#include <string>
#include <vector>

#include "machine/dos/drive.h"
#include "platform.h"

namespace vexa {

// The files that the settings of data folder `folder` (a DOS path on drive
// `letter`, as findDataFolders gives it) name and `drive` does not hold as
// files, as DOS paths in UTF-8, each once, in the settings' order; a path on
// another drive counts as not there.
std::vector<std::string> missingSettingsFiles(Drive& drive, char letter, const Bytes& folder);

}  // namespace vexa
