// DOS path resolution on a scratch drive that holds links out of it, a
// dangling link, a Japanese name and a nested second drive: whatever the
// path, the host path it gives stays under its drive's root, also once links
// are followed, and resolving creates nothing.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "machine/dos/drive_table.h"
#include "machine/host_drives.h"
#include "machine/posix/folder_drive.h"

namespace {

namespace fs = std::filesystem;
using namespace vexa;

bool within(const fs::path& root, const fs::path& p) {
    auto [r, q] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    (void)q;
    return r == root.end();
}

struct Scratch {
    fs::path top, driveA, driveC;
    DriveTable drives;

    Scratch() {
        char name[] = "/tmp/vexa-fuzz-XXXXXX";
        top = fs::canonical(::mkdtemp(name));
        driveA = top / "drive";
        driveC = driveA / "SUB";
        fs::create_directories(driveC / "DEEP");
        fs::create_directories(driveA / "設定");
        fs::create_directories(top / "outside");
        std::ofstream(driveA / "FILE.TXT") << "x";
        std::ofstream(driveA / "設定" / "vexa.ini") << "x";
        std::ofstream(top / "outside" / "SECRET.TXT") << "x";
        fs::create_directory_symlink(top / "outside", driveA / "OUT");
        fs::create_directory_symlink("../..", driveC / "UP");
        fs::create_symlink(top / "outside" / "NONE.TXT", driveA / "DANGLE.TXT");
        fs::create_directory_symlink("SUB", driveA / "IN");
        std::string error;
        drives.mount('A', openFolderDrive(driveA.string(), error));
        drives.mount('c', openFolderDrive(driveC.string(), error));
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(scratch().top, ec);
        });
    }
    static Scratch& scratch() {
        static Scratch s;
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Scratch& s = Scratch::scratch();
    const Bytes path(reinterpret_cast<const char*>(data), size);
    const auto at = s.drives.locate(path);
    if (!at) return 0;
    const auto hostName = dynamic_cast<FolderDrive&>(*at->drive).hostPath(at->path);
    if (!hostName) return 0;
    const std::optional<fs::path> host = fs::path(*hostName);

    const char letter = path.size() >= 2 && path[1] == ':' ? static_cast<char>(std::toupper(path[0])) : 'A';
    if (letter != 'A' && letter != 'C') std::abort();
    const fs::path& root = letter == 'A' ? s.driveA : s.driveC;
    if (!within(root, host->lexically_normal())) std::abort();
    // The part that exists, with its links followed, is inside too. (Not
    // weakly_canonical: it fails on names longer than the host allows.)
    fs::path existing = *host;
    std::error_code ec;
    while (existing != root && !fs::exists(fs::symlink_status(existing, ec))) existing = existing.parent_path();
    const fs::path real = fs::canonical(existing, ec);
    if (ec || !within(root, real)) std::abort();
    return 0;
}
