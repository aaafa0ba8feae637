#include "machine/dos/dos_drives.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "machine/sjis.h"

namespace vexa {

namespace fs = std::filesystem;

namespace {

char upperLetter(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool isDriveLetter(char c) { return upperLetter(c) >= 'A' && upperLetter(c) <= 'Z'; }

// DOS folds only ASCII letters, and never the second byte of a two-byte
// character (many of which are letters).
Bytes foldCase(const Bytes& name) {
    Bytes out = name;
    for (size_t i = 0; i < out.size(); ++i) {
        if (isTwoByteAt(out, i)) {
            ++i;
        } else {
            out[i] = upperLetter(out[i]);
        }
    }
    return out;
}


bool isWithin(const fs::path& root, const fs::path& p) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    (void)q;
    return r == root.end();
}

// The host entry of `dir` that `name` (Shift-JIS) names: an exact match wins,
// otherwise the first case-insensitive one in name order, so that a host
// directory holding both README and readme is still resolved the same way
// every time.
std::optional<fs::path> findEntry(const fs::path& dir, const Bytes& name) {
    const Bytes key = foldCase(name);
    std::optional<fs::path> best;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        fs::path entry = it->path().filename();
        const Bytes hostName = utf8ToCp932(entry.string());
        if (hostName == name) return entry;
        if (foldCase(hostName) == key && (!best || entry < *best)) best = entry;
    }
    return best;
}

}  // namespace

std::vector<Bytes> dosPathNames(const Bytes& path) {
    std::vector<Bytes> names(1);
    for (size_t i = 0; i < path.size(); ++i) {
        if (isTwoByteAt(path, i)) {
            names.back() += path.substr(i++, 2);
        } else if (path[i] == '\\' || path[i] == '/') {
            names.emplace_back();
        } else {
            names.back() += path[i];
        }
    }
    for (Bytes& name : names) name.erase(name.find_last_not_of(' ') + 1);
    return names;
}

void DosDrives::mount(char letter, const fs::path& root) {
    if (!isDriveLetter(letter)) return;
    std::error_code ec;
    fs::path absolute = fs::absolute(root, ec);
    roots_[upperLetter(letter)] = ec ? root : absolute.lexically_normal();
}

void DosDrives::setCurrentDrive(char letter) {
    if (isDriveLetter(letter)) current_ = upperLetter(letter);
}

bool DosDrives::hasDrive(char letter) const { return roots_.count(upperLetter(letter)) != 0; }

std::optional<fs::path> DosDrives::resolve(const Bytes& dosPath) const {
    char letter = current_;
    Bytes rest = dosPath;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!isDriveLetter(rest[0])) return std::nullopt;
        letter = upperLetter(rest[0]);
        rest.erase(0, 2);
    }
    // A colon can only follow the drive letter, and a NUL would cut the host
    // path short; neither can be part of a DOS name. (0x3A is never a second
    // byte, so a plain search is safe.)
    if (rest.find(':') != Bytes::npos || rest.find('\0') != Bytes::npos) return std::nullopt;

    auto found = roots_.find(letter);
    if (found == roots_.end()) return std::nullopt;
    std::error_code ec;
    const fs::path root = fs::canonical(found->second, ec);
    if (ec || !fs::is_directory(root, ec)) return std::nullopt;

    // `.` and `..` are taken lexically, on the DOS names, before any host
    // lookup: the drive's root is a floor that `..` cannot pass.
    std::vector<Bytes> names;
    for (Bytes& name : dosPathNames(rest)) {
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(std::move(name));
    }

    fs::path host = root;
    bool existing = true;
    for (const Bytes& name : names) {
        std::optional<fs::path> entry;
        if (existing && fs::is_directory(host, ec)) entry = findEntry(host, name);
        if (!entry) {
            // From here on nothing exists, so no link can follow.
            existing = false;
            host /= cp932ToHostName(name);
            continue;
        }
        host /= *entry;
        if (fs::is_symlink(fs::symlink_status(host, ec))) {
            // A dangling link is refused too: creating a file through it
            // would land wherever it points.
            host = fs::canonical(host, ec);
            if (ec || !isWithin(root, host)) return std::nullopt;
        }
    }
    // Each step above stays inside; this holds even if one did not.
    if (!isWithin(root, host.lexically_normal())) return std::nullopt;
    return host;
}

}  // namespace vexa
