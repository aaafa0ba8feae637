/*
 * Opens what the native program works with: disk images, the backup folder and the desktop window.
 */
#include "host/native_port.h"

#include <filesystem>

#include "host/desktop/desktop_front_end.h"
#include "host/host_path.h"
#include "host/options.h"
#include "machine/dos/image/image_drive.h"
#include "machine/host_drives.h"

namespace vexa {

namespace fs = std::filesystem;

std::unique_ptr<image::ImageDrive> NativePort::openImage(const std::string& path, int partition, std::string& error) {
    return image::openImageDrive(path, partition, error, readOnly);
}

std::shared_ptr<Drive> NativePort::openBackup(const std::string& given, std::string& name, std::string& error) {
    std::error_code ec;
    fs::path dir = fs::absolute(hostPath(given), ec).lexically_normal();
    // Named without a trailing separator, unless it is a root.
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    name = pathText(dir);
    // A folder that is there already is no error. The drive is opened only when `ec` is clear, and
    // the line below takes its reason from the step that failed.
    fs::create_directories(dir, ec);
    std::string why;
    std::shared_ptr<Drive> backup;
    // writeRefusal gets the absolute, normalized name rather than the user's spelling, so "x/../y"
    // is judged as the folder it comes to.
    if (!ec) backup = openFolderDrive(name, why, writeRefusal(name));
    if (!backup) error = "cannot make or open the folder " + given + " (" + (ec ? ec.message() : why) + ")";
    return backup;
}

std::unique_ptr<FrontEnd> NativePort::openWindow(const Options& options, std::string& error) {
    return openDesktopFrontEnd({options.scale, options.fullscreen, options.mute}, error);
}

}  // namespace vexa
