/*
 * Gives tests scratch directories, whole-file reading and writing, a comparable picture of a
 * directory tree, and a machine whose output lands in strings. The file helpers carry the others:
 * the data directory is written through writeFile, and snapshot takes file contents through
 * readFile. A machine gets its drive A from folderDrive and leaves its trace in a stream that
 * traceLines splits.
 */
#include "test_support.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <random>

#include "machine/host_drives.h"

namespace vexa::test {

// The process id separates test programs running at once, the counter directories within one
// program, and the random number leftovers of an earlier process with the same id. An existing
// directory would be accepted silently, so the name has to be unique.
TempDir::TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = fs::temp_directory_path() /
            ("vexa-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd()));
    fs::create_directories(path_);
    // The real path: tests compare it with what the drives resolve to.
    path_ = fs::canonical(path_);
}

// Uses the error_code overloads, since an exception leaving a destructor would end the program.
// Each directory gets its permissions back before the iterator steps into it.
TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken write access away; give it back so the tree goes.
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A missing file reads as an empty string, just like an empty one.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Splits at LF only, so a CR before it stays on the line. A final LF adds no empty line: "a\nb\n"
// gives two.
std::vector<std::string> readLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const char* const kZorvikPalette =
    "0 00 00 00\r\n1 00 00 10\r\n2 00 10 00\r\n3 00 10 10\r\n4 10 00 00\r\n5 10 00 10\r\n6 10 10 00\r\n"
    "7 10 10 10\r\n8 07 07 07\r\n9 00 00 15\r\n10 15 00 00\r\n11 00 15 00\r\n12 00 15 15\r\n13 15 00 15\r\n"
    "14 15 15 00\r\n15 15 15 15\r\n";
const char* const kZorvikSettings = "; startup files\r\nvexa = A:\\AUTOEXEC.BAT\r\nwin  = A:\\SETUP\\AUTOEXEC.WIN\r\n"
                                    "DOS = A:\\SETUP\\AUTOEXEC.DOS  ; plain DOS\r\n";

void writeZorvik(const fs::path& drive) {
    writeFile(drive / "ZORVIK" / "vexa.PAL", kZorvikPalette);
    writeFile(drive / "ZORVIK" / "vexa.ini", kZorvikSettings);
}

// Each value is the permission bits in decimal, then the content: a file "hi" with mode 0644 gives
// "420 hi", a directory with 0755 "493 dir". Times are not recorded. A directory that cannot be
// opened gives an empty map.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::file_status status = it->symlink_status();
        std::string& what = entries[fs::relative(it->path(), dir).string()];
        what = std::to_string(static_cast<int>(status.permissions())) + " ";
        if (fs::is_symlink(status)) what += "-> " + fs::read_symlink(it->path()).string();
        else if (fs::is_regular_file(status)) what += readFile(it->path());
        else what += "dir";
    }
    return entries;
}

// An underscore is written only when another letter or digit follows, so none leads or trails: "a
// -- b!" becomes "a_b". Different descriptions can give the same name.
std::string caseName(const std::string& what) {
    std::string name;
    bool gap = false;
    for (char c : what) {
        // The cast matters because isalnum is undefined for negative values other than EOF.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty()) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

std::unique_ptr<Drive> folderDrive(const fs::path& dir) {
    std::string error;
    return openFolderDrive(dir.string(), error);
}

// The configuration points at this object's own streams. The machine is declared after them and
// the front end, so it is destroyed first.
BareMachine::BareMachine(const fs::path& drive, bool mouse, const Bytes& tail) {
    DriveTable drives;
    drives.mount('A', folderDrive(drive));
    MachineConfig config;
    config.mouseInstalled = mouse;
    config.typedTail = tail;
    config.trace = &trace;
    config.out = &out;
    config.err = &err;
    machine = std::make_unique<Machine>(config, std::move(drives), blankGenerator(), frontEnd);
}

std::vector<std::string> BareMachine::traceLines() const {
    std::vector<std::string> lines;
    std::istringstream in(trace.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace vexa::test
