// The host's words for what went wrong on the DOS drives: which DOS path,
// which drive and where it lies on the host, and why. These become the
// `vexa: ...` lines beside the program's own reports.
#pragma once

#include <map>
#include <string>

#include "machine/dos/drive_table.h"
#include "platform.h"

namespace vexa {

// Where a drive lies on the host, as the user gave it.
struct DriveOrigin {
    std::string path;    // the folder or the image file
    bool image = false;  // an image file, not a folder
    int partition = 0;   // the FAT partition asked for (@N), 0 when none was
    // "the folder /x", "the image /x.hdi", "the image /x.hdi, partition 2".
    std::string place() const;
    // The drive as `--drive` and the image tool take it: "/x", "/x.hdi@2".
    std::string argument() const;
};
using DriveOrigins = std::map<char, DriveOrigin>;

// A DOS path as the user reads it: "A:\SETUP\AUTOEXEC.WIN", in UTF-8.
std::string dosPathText(char letter, const DrivePath& path);

// Why `dosPath` names no file that could be opened: what is missing (the
// drive, a folder, the file) or what the drive said, with the drive's place.
std::string whyNoFile(const DriveTable& drives, const DriveOrigins& origins, const Bytes& dosPath);

// " (drive A: is the folder /x)", or nothing for a drive without an origin.
std::string driveClause(const DriveOrigins& origins, char letter);

}  // namespace vexa
