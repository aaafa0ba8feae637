// The DOS drive table: letters to drives, and DOS paths taken apart into the
// names a drive is asked by. No DOS path ever reaches a host file outside its
// drive: the drives see only names below their root.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "machine/dos/drive.h"
#include "platform.h"

namespace vexa {

// The names of a DOS path, split at `\` and `/` where they are not the second
// byte of a character, with the blanks at each name's end removed.
std::vector<Bytes> dosPathNames(const Bytes& path);

// A name as DOS compares names: ASCII letters upper-cased, never the second
// byte of a two-byte character (many of which are letters).
Bytes dosFoldCase(const Bytes& name);

class DriveTable {
public:
    // Drive `letter` (A to Z, either case) is `drive`.
    void mount(char letter, std::unique_ptr<Drive> drive);
    // Drive `letter` is the host directory `root`; false, and the letter left
    // as it was, when the directory cannot be opened.
    bool mount(char letter, const std::filesystem::path& root);
    // The drive a path without a letter is on.
    void setCurrentDrive(char letter);
    char currentDrive() const { return current_; }
    bool hasDrive(char letter) const;
    // The drive of `letter`; nullptr when none is mounted there.
    Drive* drive(char letter) const;

    struct Located {
        Drive* drive;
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
