// The DOS drive table: letters to drives, and DOS paths taken apart into the
// names a drive is asked by. No DOS path ever reaches a host file outside its
// drive: the drives see only names below their root.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "machine/dos/drive.h"
#include "platform.h"

namespace vexa {

class DriveTable {
public:
    // Drive `letter` (A to Z, either case) is `drive`; the host builds the
    // drives. A null drive leaves the letter as it was.
    void mount(char letter, std::unique_ptr<Drive> drive);
    // The drive a path without a letter is on.
    void setCurrentDrive(char letter);
    char currentDrive() const { return current_; }
    bool hasDrive(char letter) const;
    // The drive of `letter`; nullptr when none is mounted there.
    Drive* drive(char letter) const;

    struct Located {
        Drive* drive;
        char letter;  // the drive's, upper case
        DrivePath path;
    };
    // The drive a DOS path is on and the names below its root: `.` and `..`
    // folded (never above the root), empty names skipped. nullopt when the
    // drive is not mounted, or the path holds what no DOS name can (a colon
    // past the drive, a NUL byte).
    std::optional<Located> locate(const Bytes& dosPath) const;

    // What the DOS path names, and its file open for reading (nullptr when
    // there is none): the drive's answers, through `locate`.
    DriveEntry look(const Bytes& dosPath) const;
    std::unique_ptr<DriveFile> openRead(const Bytes& dosPath) const;

private:
    std::map<char, std::unique_ptr<Drive>> drives_;
    char current_ = 'A';
};

}  // namespace vexa
