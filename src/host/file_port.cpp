/*
 * Answers a port's questions about host files through std::filesystem, with error codes in place
 * of exceptions and UTF-8 text at both ends.
 */
#include "host/file_port.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "host/host_path.h"

namespace vexa {

namespace fs = std::filesystem;

Port::PathKind FilePort::kind(const std::string& path) const {
    std::error_code ec;
    // Follows links, so a link to a folder counts as a folder.
    const fs::file_status status = fs::status(hostPath(path), ec);
    if (fs::is_directory(status)) return PathKind::kFolder;
    if (fs::is_regular_file(status)) return PathKind::kFile;
    // A link that leads nowhere is something, not nothing.
    return fs::exists(fs::symlink_status(hostPath(path), ec)) ? PathKind::kOther : PathKind::kNothing;
}

std::string FilePort::fullName(const std::string& path) const {
    std::error_code ec;
    const fs::path absolute = fs::absolute(hostPath(path), ec);
    // Normalized as text alone: /a/../b becomes /b, and the file need not exist.
    return ec ? path : pathText(absolute.lexically_normal());
}

std::string FilePort::currentFolder() const {
    std::error_code ec;
    // An empty text when the system cannot tell.
    return pathText(fs::current_path(ec));
}

std::unique_ptr<std::ostream> FilePort::createTrace(const std::string& path, std::string& error) {
    auto file = std::make_unique<std::ofstream>(hostPath(path), std::ios::binary | std::ios::trunc);
    if (*file) return file;
    // Read at once, before another call can change errno.
    error = std::strerror(errno);
    return nullptr;
}

}  // namespace vexa
