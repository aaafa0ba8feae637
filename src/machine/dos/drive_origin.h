// Where a drive lies on the host, for the lines that name it.
#pragma once

#include <map>
#include <string>

namespace vexa {

struct DriveOrigin {
    std::string path;    // the folder or the image file
    bool image = false;  // an image file, not a folder
    int partition = 0;   // the FAT partition asked for (@N), 0 when none was
    // "the folder /x", "the image /x.hdi", "the image /x.hdi, partition 2".
    std::string place() const;
    // The drive as `--drive` and the image tool take it: "/x", "/x.hdi@2".
    std::string argument() const;
};
using DriveOrigins = std::map<char, DriveOrigin>;

}  // namespace vexa
