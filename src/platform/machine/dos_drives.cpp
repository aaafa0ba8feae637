// placeholder until the drives land
#include "platform/machine/dos_drives.h"
namespace vexa {
// Letters must come in upper case here, because resolve upper-cases a path's drive prefix before
// its lookup.
void DosDrives::mount(char letter, const std::filesystem::path& root) { roots_[letter] = root; }
void DosDrives::setCurrentDrive(char letter) { current_ = letter; }
bool DosDrives::hasDrive(char letter) const { return roots_.count(letter) != 0; }
std::optional<std::filesystem::path> DosDrives::resolve(const Bytes& dosPath) const {
    Bytes p = dosPath;
    char d = current_;
    if (p.size() >= 2 && p[1] == ':') { d = static_cast<char>(std::toupper(p[0])); p = p.substr(2); }
    auto it = roots_.find(d);
    if (it == roots_.end()) return std::nullopt;
    for (auto& c : p) if (c == '\\') c = '/';
    // relative_path drops the leading slash, since joining an absolute path would discard the
    // root: "A:\DIR\F" becomes "/DIR/F" and then DIR/F below the root of A.
    return it->second / std::filesystem::path(p).relative_path();
}
}  // namespace vexa
