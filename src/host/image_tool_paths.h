// What the image tool's words name: the drive (an image, IMAGE@N, or a host
// folder), the DOS paths on it and the files they name, with the lines a
// command fails with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "machine/dos/drive.h"
#include "machine/dos/drive_origin.h"

namespace vexa {

// Why a command failed: the line said after "vexa: image COMMAND: ".
struct ToolFailure {
    std::string line;
};

// A command's words after its own, `flag` taken out wherever it stands;
// `given` says whether it stood there.
std::vector<std::string> wordsWithout(const std::vector<std::string>& words, const std::string& flag, bool& given);

struct ToolDrive {
    std::unique_ptr<Drive> drive;
    DriveOrigin origin;
};
// The drive that the word `given` names, as --drive takes it; throws
// ToolFailure when there is none. With `readOnly`, an image file is opened
// for reading alone.
ToolDrive openToolDrive(const std::string& given, bool readOnly = false);

// The DOS path `given` on the drive that the word `drive` names, below its
// root, `.` and `..` folded as DOS folds them. `A:` may stand before it;
// another letter is refused, pointing to @N for another partition.
DrivePath toolDosPath(const std::string& given, const std::string& drive);

// A path of the tool's drive as the user reads it: "A:\SETUP\X.BAT".
std::string shownPath(const DrivePath& path);

// A folder's entry as ls shows it: attributes, size or <DIR>, date and
// time, name; with its line end.
std::string entryLine(const DriveEntry& entry);

// What the drive said of its last failure, or `otherwise` when it said nothing.
std::string reasonOr(const Drive& drive, const std::string& otherwise);

// The line for `path` (typed as `given`) when nothing has that name, `what`
// being what was looked for ("file"): with a word on the shell's way with
// backslashes where the path has none.
std::string nothingThere(const DrivePath& path, const std::string& given, const std::string& what);

// The regular file at `path` (typed as `given`), open for reading; throws
// ToolFailure when there is none.
std::unique_ptr<DriveFile> openToolFile(Drive& drive, const DrivePath& path, const std::string& given);

}  // namespace vexa
