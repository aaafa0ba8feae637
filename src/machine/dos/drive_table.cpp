#include "machine/dos/drive_table.h"

#include <string>
#include <utility>

#include "machine/posix/folder_drive.h"
#include "machine/sjis.h"

namespace vexa {

namespace {

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isDriveLetter(char c) { return upperLetter(c) >= 'A' && upperLetter(c) <= 'Z'; }

}  // namespace

Bytes dosFoldCase(const Bytes& name) {
    Bytes out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        if (isTwoByteAt(out, i)) {
            ++i;
        } else {
            out[i] = upperLetter(out[i]);
        }
    }
    return out;
}

std::vector<Bytes> dosPathNames(const Bytes& path) {
    std::vector<Bytes> names(1);
    for (size_t i = 0; i < path.size(); ++i) {
        if (isTwoByteAt(path, i)) {
            names.back() += path.substr(i++, 2);
        } else if (path[i] == '\\' || path[i] == '/') {
            names.emplace_back();
        } else {
            names.back() += path[i];
        }
    }
    for (Bytes& name : names) name.erase(name.find_last_not_of(' ') + 1);
    return names;
}

void DriveTable::mount(char letter, std::unique_ptr<Drive> drive) {
    if (isDriveLetter(letter) && drive) drives_[upperLetter(letter)] = std::move(drive);
}

bool DriveTable::mount(char letter, const std::filesystem::path& root) {
    std::string error;
    std::unique_ptr<Drive> drive = openFolderDrive(root.string(), error);
    if (!drive || !isDriveLetter(letter)) return false;
    mount(letter, std::move(drive));
    return true;
}

void DriveTable::setCurrentDrive(char letter) {
    if (isDriveLetter(letter)) current_ = upperLetter(letter);
}

bool DriveTable::hasDrive(char letter) const { return drive(letter) != nullptr; }

Drive* DriveTable::drive(char letter) const {
    auto found = drives_.find(upperLetter(letter));
    return found == drives_.end() ? nullptr : found->second.get();
}

std::optional<DriveTable::Located> DriveTable::locate(const Bytes& dosPath) const {
    char letter = current_;
    Bytes rest = dosPath;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!isDriveLetter(rest[0])) return std::nullopt;
        letter = upperLetter(rest[0]);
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
    return Located{on, std::move(names)};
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
