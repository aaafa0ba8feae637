// Host files named by a host path exactly as given, for the image tool's
// host side: the path is followed as the system follows it, links and all,
// but never matched against other names as a drive's DOS names are, and
// never converted to Shift-JIS and back.
#pragma once

#include <memory>
#include <string>

#include "machine/dos/drive.h"
#include "machine/posix/file_replacement.h"

namespace vexa {

// The regular file that `path` names, open for reading (never waiting on a
// FIFO or a device); nullptr, with `error` saying why, when there is none.
std::unique_ptr<HostFile> openHostFile(const std::string& path, std::string& error);

// Makes the file that `path` names hold all of `source`'s bytes, replaced
// as replaceFile replaces (written beside, flushed, renamed over it, keeping
// what the old file had); a link is followed to the file it names, and the
// link stays. With `fresh`, refused when anything has that name already.
// Copied, or another outcome with `error` saying why.
ReplaceOutcome writeHostFile(const std::string& path, DriveFile& source, bool fresh, std::string& error);

}  // namespace vexa
