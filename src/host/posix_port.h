// The native program's port on Linux: host folders as drives through the
// machine's POSIX part, the installed demo disk never written.
#pragma once

#include "host/native_port.h"

namespace vexa {

class PosixPort : public NativePort {
public:
    std::string noFolderDrives() const override { return {}; }
    std::unique_ptr<Drive> openFolder(const std::string& path, std::string& error) override;

protected:
    std::string writeRefusal(const std::string& folder) const override;
};

}  // namespace vexa
