#include "host/posix_port.h"

#include <algorithm>
#include <filesystem>

#include "host/host_path.h"
#include "machine/host_drives.h"

namespace vexa {

namespace {

namespace fs = std::filesystem;

// The demo disk of an installed vexa, where the install put it from the
// binary's folder; empty where there is none (a build tree, say).
fs::path installedDemo() {
    std::error_code ec;
    const fs::path binary = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const fs::path demo = fs::canonical(binary.parent_path() / VEXA_INSTALLED_DEMO, ec);
    return ec ? fs::path() : demo;
}

// Why a drive on `folder` must never be written: it is the installed demo
// disk, or a folder of it, which belongs to the package and to every run
// alike, root's included. Empty for any other folder.
std::string demoRefusal(const std::string& folder) {
    const fs::path demo = installedDemo();
    std::error_code ec;
    const fs::path given = fs::canonical(hostPath(folder), ec);
    if (demo.empty() || ec) return {};
    if (std::mismatch(demo.begin(), demo.end(), given.begin(), given.end()).first != demo.end()) return {};
    return "this is vexa's installed demo disk, which no run changes: copy it first (cp -r " + pathText(demo) +
           " ~/vexa-demo) and give the copy as the drive";
}

}  // namespace

std::string PosixPort::writeRefusal(const std::string& folder) const { return demoRefusal(folder); }

std::unique_ptr<Drive> PosixPort::openFolder(const std::string& path, std::string& error) {
    return openFolderDrive(path, error, demoRefusal(path));
}

std::unique_ptr<NativePort> nativePort() { return std::make_unique<PosixPort>(); }

std::vector<std::string> startNative(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace vexa
