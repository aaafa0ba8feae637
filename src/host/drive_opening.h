// Drives as the command line names them: a host folder, or a FAT volume of a
// disk image file (IMAGE[@N]), opened through the port a run stands on. One
// set of checks and lines for every port.
#pragma once

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexa {

class Drive;
class DriveTable;
class Port;
struct DriveOrigin;
struct Options;
namespace image {
class ImageDrive;
}

// The drive that GIVEN names: a directory is a folder drive, a regular file
// an image; `@N` is a partition number only when what stands before it is a
// regular file. `origin` is where it lies; `images` the image drives opened
// so far, of which none may be on the same volume (this one is added).
// nullptr, with `error` saying why, when there is no such drive.
std::unique_ptr<Drive> openHostDrive(Port& port, const std::string& given, std::vector<image::ImageDrive*>& images,
                                     DriveOrigin& origin, std::string& error);

// The drives that `options` give, mounted with their origins, and the
// current drive set; without --drive, drive A: is the current folder (a run
// without a tail shows only the banner, and needs none). 0, or 2 after one
// line on `err` saying what is wrong.
int mountDrives(const Options& options, bool tailGiven, Port& port, DriveTable& drives,
                std::map<char, DriveOrigin>& origins, std::ostream& err);

}  // namespace vexa
