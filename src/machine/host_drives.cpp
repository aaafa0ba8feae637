/*
 * Opens a disk image by its host path and puts a drive on one partition.
 */
#include "machine/host_drives.h"

#include "machine/dos/image/image_drive.h"

namespace vexa::image {

std::unique_ptr<ImageDrive> openImageDrive(const std::string& file, int partition, std::string& error,
                                           bool readOnly) {
    auto device = openImageFile(file, error, readOnly);
    std::unique_ptr<ImageDrive> d;
    if (device) d = openImage(std::move(device), partition, error);
    // Either step can bring us here: d stays null when the file did not open.
    if (!d) error = file + ": " + error;
    return d;
}

}  // namespace vexa::image
