// The native program's port on Windows: host folders as drives are not
// there yet, and every run that would use one is refused.
#pragma once

#include "host/native_port.h"

namespace vexa {

class Win32Port : public NativePort {
public:
    std::string noFolderDrives() const override;
    std::string folderDrivesRefused() const override { return noFolderDrives(); }
    std::unique_ptr<Drive> openFolder(const std::string& path, std::string& error) override;

protected:
    std::string writeRefusal(const std::string&) const override { return {}; }
};

}  // namespace vexa
