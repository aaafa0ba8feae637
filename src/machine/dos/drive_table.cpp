#include "machine/dos/drive_table.h"

#include <string>
#include <utility>

#include "machine/dos/dos_names.h"

namespace vexa {

namespace {

bool isDriveLetter(char c) { return upperAscii(c) >= 'A' && upperAscii(c) <= 'Z'; }

}  // namespace

void DriveTable::mount(char letter, std::unique_ptr<Drive> drive) {
    if (isDriveLetter(letter) && drive) drives_[upperAscii(letter)] = std::move(drive);
}

void DriveTable::setCurrentDrive(char letter) {
    if (isDriveLetter(letter)) current_ = upperAscii(letter);
}

bool DriveTable::hasDrive(char letter) const { return drive(letter) != nullptr; }

Drive* DriveTable::drive(char letter) const {
    auto found = drives_.find(upperAscii(letter));
    return found == drives_.end() ? nullptr : found->second.get();
}

std::optional<DriveTable::Located> DriveTable::locate(const Bytes& dosPath) const {
    char letter = current_;
    Bytes rest = dosPath;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!isDriveLetter(rest[0])) return std::nullopt;
        letter = upperAscii(rest[0]);
        rest.erase(0, 2);
    }
    // A colon can only follow the drive letter, and a NUL would cut a host
    // name short; neither can be part of a DOS name. (0x3A is never a second
    // byte, so a plain search is safe.)
    if (rest.find(':') != Bytes::npos || rest.find('\0') != Bytes::npos) return std::nullopt;
    Drive* on = drive(letter);
    if (!on) return std::nullopt;

    // `.` and `..` are taken on the DOS names, before the drive is asked: the
    // drive's root is a floor that `..` cannot pass.
    DrivePath names;
    for (Bytes& name : dosPathNames(rest)) {
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(std::move(name));
    }
    return Located{on, letter, std::move(names)};
}

DriveEntry DriveTable::look(const Bytes& dosPath) const {
    auto at = locate(dosPath);
    return at ? at->drive->look(at->path) : DriveEntry{};
}

std::unique_ptr<DriveFile> DriveTable::openRead(const Bytes& dosPath) const {
    auto at = locate(dosPath);
    return at ? at->drive->openRead(at->path) : nullptr;
}

}  // namespace vexa
