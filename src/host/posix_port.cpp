#include "host/posix_port.h"

#include <filesystem>

#include "host/desktop/desktop_front_end.h"
#include "host/options.h"
#include "machine/dos/image/image_drive.h"
#include "machine/posix/file_block_device.h"
#include "machine/posix/folder_drive.h"

namespace vexa {

std::unique_ptr<Drive> PosixPort::openFolder(const std::string& path, std::string& error) {
    return openFolderDrive(path, error);
}

std::unique_ptr<image::ImageDrive> PosixPort::openImage(const std::string& path, int partition, std::string& error) {
    return image::openImageDrive(path, partition, error);
}

std::shared_ptr<Drive> PosixPort::openBackup(const std::string& given, std::string& name, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path dir = fs::absolute(given, ec).lexically_normal();
    name = dir.string();
    if (name.size() > 1 && name.back() == '/') name.pop_back();
    fs::create_directories(dir, ec);
    std::string why;
    std::shared_ptr<Drive> backup;
    if (!ec) backup = openFolderDrive(name, why);
    if (!backup) error = "cannot make or open the folder " + given + " (" + (ec ? ec.message() : why) + ")";
    return backup;
}

std::unique_ptr<FrontEnd> PosixPort::openWindow(const Options& options, std::string& error) {
    return openDesktopFrontEnd({options.scale, options.fullscreen, options.mute}, error);
}

}  // namespace vexa
