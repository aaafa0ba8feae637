// A drive as the command line names it: a host folder, or a FAT volume of a
// disk image file (IMAGE[@N]).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "machine/dos/dos_failures.h"
#include "machine/dos/drive.h"
#include "machine/dos/image/image_drive.h"

namespace vexa {

// The drive that GIVEN names: a directory is a folder drive, a regular file
// an image; `@N` is a partition number only when what stands before it is a
// regular file. `origin` is where it lies; `images` the image drives opened
// so far, of which none may be on the same volume (this one is added).
// nullptr, with `error` saying why, when there is no such drive.
std::unique_ptr<Drive> openHostDrive(const std::string& given, std::vector<image::ImageDrive*>& images,
                                     DriveOrigin& origin, std::string& error);

}  // namespace vexa
