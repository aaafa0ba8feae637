/*
 * Words a drive's place for messages and for arguments; a partition shows only for an image, when
 * above 0.
 */
#include "machine/dos/drive_origin.h"

namespace vexa {

std::string DriveOrigin::place() const {
    if (!image) return "the folder " + path;
    return "the image " + path + (partition > 0 ? ", partition " + std::to_string(partition) : "");
}

std::string DriveOrigin::argument() const {
    return image && partition > 0 ? path + "@" + std::to_string(partition) : path;
}

}  // namespace vexa
