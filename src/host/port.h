// What a run asks of the host it stands on, which each port answers its own
// way: the native program (host folders and image files), the node build
// (images read into memory and written back), the page (the image it holds).
// run.cpp is the one path from options to exit status over any of them.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace vexa {

class Drive;
class FrontEnd;
struct Options;
namespace image {
class ImageDrive;
}

class Port {
public:
    enum class PathKind { kNothing, kFolder, kFile, kOther };

    virtual ~Port() = default;
    // What `path` names: a folder or a regular file (through links), anything else, or nothing at all.
    virtual PathKind kind(const std::string& path) const = 0;
    // `path` as the host's lines name it: absolute and plain where the host has a current folder.
    virtual std::string fullName(const std::string& path) const = 0;
    // Why a host folder cannot be a drive here; empty where it can.
    virtual std::string noFolderDrives() const = 0;
    // The folder that is drive A: when no --drive is given.
    virtual std::string currentFolder() const = 0;
    // The one line that refuses every run that would use a folder drive,
    // where folder drives are missing for now; empty where the lines of
    // openFolder and noFolderDrives say why.
    virtual std::string folderDrivesRefused() const { return {}; }
    // The drive on host folder `path`; nullptr, with `error` naming the folder, when there is none.
    virtual std::unique_ptr<Drive> openFolder(const std::string& path, std::string& error) = 0;
    // The drive on FAT partition `partition` (0: the first) of image file `path`; nullptr, with `error` naming it.
    virtual std::unique_ptr<image::ImageDrive> openImage(const std::string& path, int partition,
                                                         std::string& error) = 0;
    // Host folder `given` for replaced files' old bytes, made if missing, `name` its name; nullptr, with `error`.
    virtual std::shared_ptr<Drive> openBackup(const std::string& given, std::string& name, std::string& error) = 0;
    // A new, empty stream for the trace `path`; nullptr, with `error` saying why, when it cannot be made.
    virtual std::unique_ptr<std::ostream> createTrace(const std::string& path, std::string& error) = 0;
    // The window of a run that is not headless; nullptr, with `error` saying why, when none can be opened.
    virtual std::unique_ptr<FrontEnd> openWindow(const Options& options, std::string& error) = 0;
    // The run has ended and its trace is closed: the host keeps what the run changed.
    virtual void ended(std::ostream& err) = 0;
};

}  // namespace vexa
