// The native program's port: host folders and image files as drives
// through the machine's POSIX part, the backups in a host folder, and the
// SDL window.
#pragma once

#include "host/file_port.h"

namespace vexa {

class PosixPort : public FilePort {
public:
    std::string noFolderDrives() const override { return {}; }
    std::unique_ptr<Drive> openFolder(const std::string& path, std::string& error) override;
    std::unique_ptr<image::ImageDrive> openImage(const std::string& path, int partition, std::string& error) override;
    std::shared_ptr<Drive> openBackup(const std::string& given, std::string& name, std::string& error) override;
    std::unique_ptr<FrontEnd> openWindow(const Options& options, std::string& error) override;
    void ended(std::ostream&) override {}
    // Image files opened for reading alone, for commands that never write.
    bool readOnly = false;
};

}  // namespace vexa
