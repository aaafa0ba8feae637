/*
 * Opens a host path as a drive: a folder directly, a regular file as a disk image, optionally with
 * @N at the end to pick a partition. The path is settled first, then its kind, and a new image is
 * checked against those already open before it joins their list. Failures return nullptr with a
 * message.
 */
#include "host/drive_opening.h"

#include <filesystem>

#include "machine/posix/file_block_device.h"
#include "machine/posix/folder_drive.h"

namespace vexa {

namespace {

bool regularFile(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::unique_ptr<Drive> openHostDrive(const std::string& given, std::vector<image::ImageDrive*>& images,
                                     DriveOrigin& origin, std::string& error) {
    namespace fs = std::filesystem;
    std::string file = given;
    int partition = 0;
    std::error_code ec;
    const auto at = given.rfind('@');
    if (!fs::exists(fs::symlink_status(given, ec)) && at != std::string::npos) {
        const std::string before = given.substr(0, at), number = given.substr(at + 1);
        if (fs::is_directory(before, ec)) {
            error = given + ": @N picks a partition of an image file, and " + before + " is a folder";
            return nullptr;
        }
        if (regularFile(before)) {
            if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
                error = given + ": @" + number + " is no partition number (1, 2, ...)";
                return nullptr;
            }
            file = before;
            // The length is checked first so that std::stoi cannot overflow; five digits or more
            // become -1 and are refused below together with 0.
            partition = number.size() > 4 ? -1 : std::stoi(number);
            if (partition < 1) {
                error = given + ": @N wants a partition number from 1";
                return nullptr;
            }
        }
    }
    const fs::path absolute = fs::absolute(file, ec);
    origin.path = ec ? file : absolute.lexically_normal().string();
    if (!regularFile(file)) {
        if (!fs::exists(fs::symlink_status(file, ec))) {
            error = given + ": there is no such folder or image file";
            return nullptr;
        }
        if (!fs::is_directory(file, ec)) {
            error = given + ": neither a folder nor an image file";
            return nullptr;
        }
        // `given` still equals `file` here, since only a regular file has its suffix removed.
        return openFolderDrive(given, error);
    }
    origin.image = true;
    origin.partition = partition;
    auto drive = image::openImageDrive(file, partition, error);
    if (!drive) return nullptr;
    for (const image::ImageDrive* other : images)
        if (drive->sameVolume(*other)) {
            error = given + ": this volume is already another drive";
            return nullptr;
        }
    // Added only after the comparison, or the drive would meet itself. The list does not own it:
    // the pointer is good only while the returned drive lives.
    images.push_back(drive.get());
    return drive;
}

}  // namespace vexa
