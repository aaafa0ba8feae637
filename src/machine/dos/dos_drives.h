// DOS drives mapped to host directories, and DOS path resolution. No DOS path
// ever resolves to a host file outside its drive's directory.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

#include "platform.h"

namespace vexa {

// The names of a DOS path, split at `\` and `/` where they are not the second
// byte of a character, with the blanks at each name's end removed.
std::vector<Bytes> dosPathNames(const Bytes& path);

class DosDrives {
public:
    // Drive `letter` (A to Z, either case) is the host directory `root`.
    void mount(char letter, const std::filesystem::path& root);
    // The drive a path without a letter is on.
    void setCurrentDrive(char letter);
    char currentDrive() const { return current_; }
    bool hasDrive(char letter) const;

    // The host path that a DOS path names. Existing names are matched
    // case-insensitively (Shift-JIS names against their UTF-8 host twins);
    // names that do not exist are kept as typed, so that files can be
    // created. nullopt when the drive is not mounted, the path would leave
    // the drive (through a link that points outside it, or a dangling one),
    // or it holds what no DOS name can (a colon past the drive, a NUL byte).
    std::optional<std::filesystem::path> resolve(const Bytes& dosPath) const;

private:
    std::map<char, std::filesystem::path> roots_;
    char current_ = 'A';
};

}  // namespace vexa
