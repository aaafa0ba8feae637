/*
 * Turns the drives named on the command line into mounted DOS drives. mountDrives goes through the
 * given drives in order; openHostDrive cuts each text into a file and a partition with
 * splitPartition, asks the port what lies there, and opens a folder or an image. With no drive
 * given, the tail is searched for a disk image first, and then the current folder becomes A:. A
 * failure leaves the drives mounted before it in the table, so a nonzero result has to end the
 * setup.
 */
#include "host/drive_opening.h"

#include "host/options.h"
#include "host/port.h"
#include "machine/dos/drive_origin.h"
#include "machine/dos/drive_table.h"
#include "machine/dos/image/image_drive.h"

namespace vexa {

namespace {

using PathKind = Port::PathKind;

constexpr int kBadSetup = 2;

// Where `given` ends in @N after an image file, that file and N; else
// `given` itself and 0. False, with `error` set, for an @N that cannot be.
bool splitPartition(const Port& port, const std::string& given, std::string& file, int& partition, std::string& error) {
    file = given;
    partition = 0;
    const auto at = given.rfind('@');
    // Something that exists under the whole name is taken as it stands, so a file really called
    // a@2 is not cut apart.
    if (port.kind(given) != PathKind::kNothing || at == std::string::npos) return true;
    const std::string before = given.substr(0, at), number = given.substr(at + 1);
    const PathKind kind = port.kind(before);
    if (kind == PathKind::kFolder) {
        error = given + ": @N picks a partition of an image file, and " + before + " is a folder";
        return false;
    }
    // Left whole, so that openHostDrive reports the text as the user typed it.
    if (kind != PathKind::kFile) return true;
    // Tested before std::stoi, which throws on an empty text and accepts a leading sign or space.
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
        error = given + ": @" + number + " is no partition number (1, 2, ...)";
        return false;
    }
    file = before;
    // More than four digits become -1, which the next test refuses, so std::stoi gets no number
    // too big for an int: 9999 passes, while 10000 and 00001 do not. @0 fails the same test.
    partition = number.size() > 4 ? -1 : std::stoi(number);
    if (partition < 1) {
        error = given + ": @N wants a partition number from 1";
        return false;
    }
    return true;
}

// A word of the tail that names a disk image, which only --drive makes a
// drive: most likely the user left --drive out. Empty when there is none.
std::string imageInTail(Port& port, const std::vector<std::string>& tail) {
    for (const std::string& word : tail) {
        std::string file, error;
        int partition = 0;
        if (!splitPartition(port, word, file, partition, error) || port.kind(file) != PathKind::kFile) continue;
        // Being a file is not enough: the word must open as an image, so a tail that names an
        // ordinary file goes on untouched. The drive opened for the trial is closed again at once,
        // and its error is dropped.
        if (port.openImage(file, partition, error)) return word + " is a disk image: give it as --drive A=" + word;
    }
    return {};
}

// Without --drive, drive A: is the current folder.
void mountCurrentFolder(Port& port, DriveTable& drives, DriveOrigins& origins) {
    const std::string here = port.currentFolder();
    std::string error;
    // A folder that does not open is not reported here; A: stays unmounted, and the hasDrive test
    // in mountDrives has the last word.
    if (auto drive = port.openFolder(here, error)) {
        drives.mount('A', std::move(drive));
        origins['A'] = DriveOrigin{here};
    }
}

}  // namespace

std::unique_ptr<Drive> openHostDrive(Port& port, const std::string& given, std::vector<image::ImageDrive*>& images,
                                     DriveOrigin& origin, std::string& error) {
    std::string file;
    int partition = 0;
    if (!splitPartition(port, given, file, partition, error)) return nullptr;
    // Taken from the name without @N and set before the checks below, so it is filled in even when
    // the opening then fails.
    origin.path = port.fullName(file);
    const PathKind kind = port.kind(file);
    if (kind != PathKind::kFile) {
        if (kind == PathKind::kNothing) {
            error = given + ": there is no such folder or image file";
            return nullptr;
        }
        if (kind != PathKind::kFolder) {
            error = given + ": neither a folder nor an image file";
            return nullptr;
        }
        // Here `given` and `file` are the same text, since splitPartition cuts only after a
        // regular file.
        return port.openFolder(given, error);
    }
    origin.image = true;
    origin.partition = partition;
    auto drive = port.openImage(file, partition, error);
    if (!drive) return nullptr;
    for (const image::ImageDrive* other : images)
        if (drive->sameVolume(*other)) {
            error = given + ": this volume is already another drive";
            return nullptr;
        }
    // The list borrows the pointer while the caller gets the ownership, so an entry is good only
    // as long as the returned drive lives. A refused drive is not added.
    images.push_back(drive.get());
    return drive;
}

int mountDrives(const Options& options, bool tailGiven, Port& port, DriveTable& drives, DriveOrigins& origins,
                std::ostream& err) {
    if (options.drives.empty()) {
        // Asked before anything is mounted: otherwise a forgotten --drive would quietly give the
        // current folder as A:.
        if (const std::string image = imageInTail(port, options.tail); !image.empty()) {
            err << "vexa: " << image << "\n";
            return kBadSetup;
        }
        if (tailGiven && !port.folderDrivesRefused().empty()) {
            err << "vexa: " << port.folderDrivesRefused() << "\n";
            return kBadSetup;
        }
        const std::string why = port.noFolderDrives();
        if (why.empty()) {
            mountCurrentFolder(port, drives, origins);
        } else {
            // No drive A: to be had; a run that shows only the banner needs none.
            if (!tailGiven) return 0;
            err << "vexa: without --drive, drive A: is the current folder, and " << why << "\n";
            return kBadSetup;
        }
    }
    std::vector<image::ImageDrive*> images;
    for (const auto& [letter, given] : options.drives) {
        // The refusal concerns folders alone; an image passes on to openHostDrive.
        if (port.kind(given) == PathKind::kFolder && !port.folderDrivesRefused().empty()) {
            err << "vexa: " << port.folderDrivesRefused() << "\n";
            return kBadSetup;
        }
        std::string error;
        DriveOrigin origin;
        std::unique_ptr<Drive> drive = openHostDrive(port, given, images, origin, error);
        if (!drive) {
            err << "vexa: --drive " << letter << ": " << error << "\n";
            return kBadSetup;
        }
        drives.mount(letter, std::move(drive));
        origins[letter] = origin;
    }
    // Both ways lead here, with and without --drive. Given only C:, and no --current-drive, the
    // current drive is still A: and the second message is printed.
    if (!drives.hasDrive(options.currentDrive)) {
        if (options.currentDriveGiven)
            err << "vexa: --current-drive " << options.currentDrive << ": no drive " << options.currentDrive
                << ": is given\n";
        else err << "vexa: no drive A: is given, and A: is the current drive unless --current-drive names another\n";
        return kBadSetup;
    }
    drives.setCurrentDrive(options.currentDrive);
    return 0;
}

}  // namespace vexa
