// The host's words for what went wrong on the DOS drives: which DOS path,
// which drive and where it lies on the host, and why. These become the
// `vexa: ...` lines beside the program's own reports.
#pragma once

#include <string>

#include "machine/dos/drive_origin.h"
#include "machine/dos/drive_table.h"
#include "platform.h"

namespace vexa {

// A DOS path as the user reads it: "A:\SETUP\AUTOEXEC.WIN", in UTF-8.
std::string dosPathText(char letter, const DrivePath& path);

// Why `dosPath` names no file that could be opened: what is missing (the
// drive, a folder, the file) or what the drive said, with the drive's place.
std::string whyNoFile(const DriveTable& drives, const DriveOrigins& origins, const Bytes& dosPath);

// What stopped a replacement of a host file, in the user's terms, from its
// outcome and the errno the host left.
std::string replacementFailure(ReplaceOutcome outcome, int error);

// " (drive A: is the folder /x)", or nothing for a drive without an origin.
std::string driveClause(const DriveOrigins& origins, char letter);

}  // namespace vexa
