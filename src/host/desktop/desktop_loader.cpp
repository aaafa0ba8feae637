// The window, opened through the desktop module: found beside the binary
// (the build tree) or in ../lib/vexa/modules from it (an installed tree), and loaded
// only now, so that headless runs never map SDL and what it brings.
#include <dlfcn.h>

#include <filesystem>

#include "host/desktop/desktop_front_end.h"
#include "host/desktop/desktop_module.h"

namespace vexa {

namespace {

constexpr const char* kModuleName = "vexa-desktop.so";
constexpr const char* kModuleDirs[] = {".", "../lib/vexa/modules"};

}  // namespace

std::unique_ptr<FrontEnd> openDesktopFrontEnd(const DesktopOptions& options, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path binary = fs::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "cannot tell where this vexa lies: " + ec.message();
        return nullptr;
    }
    fs::path module;
    for (const char* dir : kModuleDirs) {
        const fs::path candidate = (binary.parent_path() / dir / kModuleName).lexically_normal();
        if (fs::exists(candidate, ec)) {
            module = candidate;
            break;
        }
    }
    if (module.empty()) {
        error = std::string("the window is not installed: the package vexa-window brings it (no ") + kModuleName +
                " beside " + binary.string() + " nor in " +
                (binary.parent_path() / kModuleDirs[1]).lexically_normal().string() + ")";
        return nullptr;
    }
    // Never closed: the front end's code lives in it until the process ends.
    // Lazily bound: the module and SDL were linked against their libraries,
    // and binding all of those at once would hold the first picture up.
    void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        error = ::dlerror();
        return nullptr;
    }
    using Entry = FrontEnd* (*)(const DesktopOptions*, std::string*);
    const auto open = reinterpret_cast<Entry>(::dlsym(handle, kDesktopEntry));
    if (!open) {
        error = module.string() + " is not this vexa's window module";
        return nullptr;
    }
    return std::unique_ptr<FrontEnd>(open(&options, &error));
}

}  // namespace vexa
