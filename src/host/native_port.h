// The native program's port on every system it is built for: image files
// through the machine's host_drives.h, the backups in a host folder, the SDL
// window. Each system's port (posix_port.cpp, win32_port.cpp, one of which
// each native build links) adds what its folders are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/file_port.h"

namespace vexa {

class NativePort : public FilePort {
public:
    std::unique_ptr<image::ImageDrive> openImage(const std::string& path, int partition, std::string& error) override;
    std::shared_ptr<Drive> openBackup(const std::string& given, std::string& name, std::string& error) override;
    std::unique_ptr<FrontEnd> openWindow(const Options& options, std::string& error) override;
    void ended(std::ostream&) override {}
    // Image files opened for reading alone, for commands that never write.
    bool readOnly = false;

protected:
    // Why a drive on host folder `folder` must never be written; empty for any folder but a few.
    virtual std::string writeRefusal(const std::string& folder) const = 0;
};

// The port of this system's native program.
std::unique_ptr<NativePort> nativePort();

// The program's words as UTF-8, its name first, with its standard streams
// made ready: on Linux `argv` as it is; on Windows the wide command line,
// binary standard streams and a console that shows UTF-8.
std::vector<std::string> startNative(int argc, char** argv);

}  // namespace vexa
